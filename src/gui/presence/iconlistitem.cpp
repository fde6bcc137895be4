#include "presence/iconlistitem.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "presence/shortcuttexts.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"

namespace gui {

IconListItem::IconListItem(ListWindow* list, const std::wstring& iconId)
    : ListItem(list, list, wxHORIZONTAL, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxTAB_TRAVERSAL, "IconListItem"),
      iconId_(iconId) {
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    auto* image = new wxStaticBitmap(
        this, wxID_ANY,
        GetResourceLoader().GetBitmap(GetShortcutIconFileName(iconId, false), wxBITMAP_TYPE_PNG));
    GetSizer()->Add(image, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    image->Bind(wxEVT_LEFT_UP, &ListItem::NotifyClicked, static_cast<ListItem*>(this));
    // The row shows no text: it reads what its icon shows, which its tooltip says.
    const wxString name = GetShortcutIconName(iconId);
    SetToolTip(name);
    image->SetToolTip(name);
    DescribeAccessible(
        *this, {.role = AccessibleRole::ListItem, .selected = [this] { return IsCurrent(); }});
}

}  // namespace gui
