#include "toolkit/focuschain.h"

#include <algorithm>
#include <utility>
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

using TabEntry = std::function<bool(bool forward)>;

struct TabEntryHandler {
    wxWindow* list;
    TabEntry enter;
};

// GTK asks a container to take the focus in a direction before it picks a child itself.
gboolean OnFocus(GtkWidget*, GtkDirectionType direction, gpointer data) {
    const auto* handler = static_cast<const TabEntryHandler*>(data);
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    // Within the list, or out of it, the focus moves on GTK's way.
    for (wxWindow* focus = wxWindow::FindFocus(); focus != nullptr; focus = focus->GetParent())
        if (focus == handler->list) return FALSE;
    return handler->enter(direction == GTK_DIR_TAB_FORWARD) ? TRUE : FALSE;
}

void ForgetTabEntry(gpointer data, GClosure*) { delete static_cast<TabEntryHandler*>(data); }

}  // namespace

void HandleTabEntry(wxWindow& list, TabEntry enter) {
    GtkWidget* widget = list.m_wxwindow != nullptr ? list.m_wxwindow : list.m_widget;
    if (widget == nullptr) return;
    g_signal_connect_data(widget, "focus", G_CALLBACK(OnFocus),
                          new TabEntryHandler{&list, std::move(enter)}, ForgetTabEntry,
                          GConnectFlags(0));
}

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
