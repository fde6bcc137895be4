#include "presence/calleridlistitem.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "presence/formatcallerid.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"

namespace gui {

CallerIdListItem::CallerIdListItem(
    ListWindow* list, std::shared_ptr<mdl::callrouting::IOutboundCallRoutingEntry> entry)
    : ListItem(list, list, wxHORIZONTAL, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxTAB_TRAVERSAL, "CallerIdListItem"),
      entry_(std::move(entry)) {
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    auto* check = new wxStaticBitmap(
        this, wxID_ANY,
        GetResourceLoader().GetBitmap(entry_->IsActive() ? L"check.png" : L"sms_empty.png",
                                      wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, 0, "checkMark");
    auto* text =
        new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(FormatCallerId(*entry_)),
                         wxDefaultPosition, wxDefaultSize, 0, "callerIdText");
    auto* group = new wxBoxSizer(wxHORIZONTAL);
    group->AddSpacer(5);
    group->Add(check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    group->Add(text, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    GetSizer()->Add(group, 1, wxALIGN_CENTER_VERTICAL);
    for (wxWindow* child : {static_cast<wxWindow*>(check), static_cast<wxWindow*>(text)})
        child->Bind(wxEVT_LEFT_UP, &ListItem::NotifyClicked, static_cast<ListItem*>(this));
}

}  // namespace gui
