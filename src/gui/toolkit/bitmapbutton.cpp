#include "toolkit/bitmapbutton.h"

#include "toolkit/dropdowncommands.h"

namespace gui {

wxBEGIN_EVENT_TABLE(BitmapButton, wxBitmapButtonEx)
    EVT_BUTTON(wxID_ANY, BitmapButton::OnClick)
    EVT_MENU_RANGE(BitmapButton::kFirstMenuId, BitmapButton::kFirstMenuId + 40,
                   BitmapButton::OnMenuItem)
wxEND_EVENT_TABLE()

BitmapButton::BitmapButton(wxWindow* parent, const wxBitmap& bitmap)
    : wxBitmapButtonEx(parent, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                       wxDefaultValidator, "button"),
      commands_(std::make_unique<DropDownCommands>(kFirstMenuId, false)) {}

BitmapButton::~BitmapButton() = default;

boost::signals2::connection BitmapButton::ConnectClicked(const std::function<void()>& slot) {
    return commands_->ConnectClicked(slot);
}

boost::signals2::connection BitmapButton::ConnectMenuContentRequest(
    const std::function<std::vector<MenuContent>()>& slot) {
    return commands_->ConnectMenuContentRequest(slot);
}

boost::signals2::connection BitmapButton::ConnectMenuItemSelected(
    const std::function<void(int, const std::wstring&)>& slot) {
    return commands_->ConnectMenuItemSelected(slot);
}

boost::signals2::connection BitmapButton::ConnectMenuEnded(const std::function<void()>& slot) {
    return commands_->ConnectMenuEnded(slot);
}

void BitmapButton::OnClick(wxCommandEvent&) { commands_->Activate(this); }

void BitmapButton::OnMenuItem(wxCommandEvent& event) { commands_->OnMenuCommand(event.GetId()); }

}  // namespace gui
