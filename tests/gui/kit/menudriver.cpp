/*
 * Drives a pop-up menu from inside its own loop: the open event records the menu and its top-level
 * window, then the timer callback copies the items and presses the keys.
 */
#include "kit/menudriver.h"

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/window.h>

#include "kit/guienvironment.h"
#include "support/programwindows.h"

namespace guitest {

MenuDriver::MenuDriver(wxWindow* window, int downs)
    : window_(window), downs_(downs), keys_([this] { ChooseFromMenu(); }) {
    window_->Bind(wxEVT_MENU_OPEN, &MenuDriver::OnOpen, this);
}

void MenuDriver::ChooseFromMenu() {
    // Item states are final once the menu is up (update-UI handlers have run).
    for (const wxMenuItem* item : menu_->GetMenuItems())
        items_.push_back({item->GetId(), item->GetItemLabel(), item->GetKind(),
                          item->IsCheckable() && item->IsChecked(), item->IsEnabled(),
                          item->GetBitmap().IsOk()});
    if (whileOpen_) whileOpen_();
    // Without an open menu, PressKey could deliver the key to the top-level window itself, so this
    // fails instead and ends the sequence.
    const auto press = [this](int key, int number) {
        if (testsupport::MenuOpen()) return PressKey(top_, key);
        ADD_FAILURE() << "the menu closed before its key " << number << " of " << downs_ + 1;
        return false;
    };
    for (int i = 0; i < downs_; ++i)
        if (!press(WXK_DOWN, i + 1)) return;
    // With `downs` 2 this Enter is key 3 of 3; with 0, Escape is key 1 of 1.
    press(downs_ > 0 ? WXK_RETURN : WXK_ESCAPE, downs_ + 1);
}

MenuDriver::~MenuDriver() {
    if (window_) window_->Unbind(wxEVT_MENU_OPEN, &MenuDriver::OnOpen, this);
}

void MenuDriver::OnOpen(wxMenuEvent& event) {
    event.Skip();
    // Later open events must not replace menu_ or restart the timer.
    if (opened_ || !event.GetMenu()) return;
    opened_ = true;
    menu_ = event.GetMenu();
    top_ = wxGetTopLevelParent(window_);
    // GTK maps the menu and grabs the keyboard only after this event.
    keys_.Start();
}

}  // namespace guitest
