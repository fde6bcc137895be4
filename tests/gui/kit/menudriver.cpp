#include "kit/menudriver.h"

#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace guitest {

MenuDriver::MenuDriver(wxWindow* window, int downs) : window_(window), downs_(downs) {
    window_->Bind(wxEVT_MENU_OPEN, &MenuDriver::OnOpen, this);
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // Item states are final once the menu is up (update-UI handlers have run).
        for (const wxMenuItem* item : menu_->GetMenuItems())
            items_.push_back({item->GetId(), item->GetItemLabel(), item->GetKind(),
                              item->IsCheckable() && item->IsChecked(), item->IsEnabled(),
                              item->GetBitmap().IsOk()});
        if (whileOpen_) whileOpen_();
        wxUIActionSimulator sim;
        for (int i = 0; i < downs_; ++i) {
            sim.Char(WXK_DOWN);
            wxYield();
        }
        sim.Char(downs_ > 0 ? WXK_RETURN : WXK_ESCAPE);
        wxYield();
    });
}

MenuDriver::~MenuDriver() {
    if (window_) window_->Unbind(wxEVT_MENU_OPEN, &MenuDriver::OnOpen, this);
}

void MenuDriver::OnOpen(wxMenuEvent& event) {
    event.Skip();
    if (opened_ || !event.GetMenu()) return;
    opened_ = true;
    menu_ = event.GetMenu();
    // GTK maps the menu after this event; give it time before typing into it.
    timer_.StartOnce(400);
}

}  // namespace guitest
