#include "toolkit/focuschain.h"

#include <algorithm>
#include <vector>

#include <gtk/gtk.h>

#include <wx/bookctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "toolkit/keyboardtoolbar.h"

namespace gui {

namespace {

// Whether the keyboard focus can go to the window: GTK refuses it to a widget that cannot take
// it (a picture), and the focus would then stay where it was, caught in the list.
bool TakesFocus(wxWindow* window) {
    if (!window->CanAcceptFocusFromKeyboard() || !window->IsShownOnScreen()) return false;
    // The bar itself never takes the focus; its tools do.
    if (dynamic_cast<KeyboardToolBar*>(window) != nullptr) return true;
    GtkWidget* widget = window->GetConnectWidget();
    return widget != nullptr && gtk_widget_get_can_focus(widget);
}

// The windows below `window` that Tab stops at, in creation order, `list` for all of its own.
void CollectFocusChain(wxWindow* window, const wxWindow* list, std::vector<wxWindow*>& chain) {
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
        if (child == list) {
            chain.push_back(child);
            continue;
        }
        if (child->GetChildren().empty()) {
            if (TakesFocus(child)) chain.push_back(child);
            continue;
        }
        // A notebook's tabs are a stop of their own, before the shown page.
        if (dynamic_cast<wxBookCtrlBase*>(child) != nullptr && TakesFocus(child))
            chain.push_back(child);
        CollectFocusChain(child, list, chain);
    }
}

}  // namespace

void MoveFocusPast(wxWindow* list, bool forward) {
    std::vector<wxWindow*> chain;
    CollectFocusChain(wxGetTopLevelParent(list), list, chain);
    if (chain.empty()) return;
    const auto at = std::find(chain.begin(), chain.end(), list);
    const size_t n = chain.size();
    const size_t from = static_cast<size_t>(at - chain.begin());
    for (size_t step = 1; step < n; ++step) {
        wxWindow* next = chain[(forward ? from + step : from + n - step) % n];
        if (next == list) continue;
        next->SetFocusFromKbd();
        return;
    }
}

}  // namespace gui
