#include "toolkit/emptylistitem.h"

#include <wx/sizer.h>

#include "toolkit/guiservices.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex.h"

namespace gui {

EmptyListItem::EmptyListItem(ListWindow* list, wxWindow* parent, const std::wstring& text)
    : ListItem(list, parent, wxHORIZONTAL, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
               "EmptyListItem") {
    MakeText(text);
}

EmptyListItem::EmptyListItem(IListItemHost& host, wxWindow* parent, const std::wstring& text)
    : ListItem(host, parent, wxHORIZONTAL, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
               "EmptyListItem") {
    MakeText(text);
}

void EmptyListItem::MakeText(const std::wstring& text) {
    text_ = new wxStaticTextEx(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0,
                               "staticTextEx");
    text_->SetForegroundColour(
        Palette::Current().Ink(L"emptylistitem-foreground", *wxBLACK, GetBackgroundColour()));
    // wx 3.2 rejects centring flags beside wxEXPAND; the text centres itself vertically.
    GetSizer()->Add(text_, 1, wxEXPAND | wxALL, 10);
}

bool EmptyListItem::CanBeCurrent() const { return false; }

bool EmptyListItem::AcceptsFocus() const { return false; }

void EmptyListItem::OnCurrentChanged(bool) {}

void EmptyListItem::OnSelectedChanged(bool) {}

}  // namespace gui
