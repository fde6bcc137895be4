#include "toolkit/keyboardtoolbar.h"

#include <gtk/gtk.h>

#include <wx/event.h>
#include <wx/weakref.h>

namespace gui {

namespace {

// The button inside each shown tool item of `toolbar`, in their order, with `act` run on each.
template <typename Act>
void ForEachToolButton(const wxToolBar& toolbar, Act act) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(toolbar.GTKGetToolbar()));
    for (GList* item = items; item != nullptr; item = item->next) {
        GtkWidget* tool = GTK_WIDGET(item->data);
        GtkWidget* button = GTK_IS_BIN(tool) ? gtk_bin_get_child(GTK_BIN(tool)) : nullptr;
        if (button != nullptr && gtk_widget_get_visible(tool)) act(button);
    }
    g_list_free(items);
}

// Where `target` stands among the windows below `window` read top to bottom (creation order),
// counting from `index`; -1 when it is not below `window`. `skip` and what it holds are left out.
int ReadingIndex(const wxWindow* window, const wxWindow* target, const wxWindow* skip, int& index) {
    for (const wxWindow* child : window->GetChildren()) {
        if (child == skip || child->IsTopLevel()) continue;
        if (child == target) return index;
        ++index;
        const int found = ReadingIndex(child, target, skip, index);
        if (found >= 0) return found;
    }
    return -1;
}

}  // namespace

KeyboardToolBar::KeyboardToolBar(wxWindow* frame, wxWindowID id, long style, const wxString& name)
    : wxToolBar(frame, id, wxDefaultPosition, wxDefaultSize, style, name) {
    frame->Bind(wxEVT_CHAR_HOOK, &KeyboardToolBar::OnFrameKey, this);
}

bool KeyboardToolBar::AcceptsFocus() const {
    bool takes = false;
    ForEachToolButton(*this, [&takes](GtkWidget* button) {
        takes = takes || (gtk_widget_get_can_focus(button) && gtk_widget_is_sensitive(button));
    });
    return takes && IsShownOnScreen();
}

void KeyboardToolBar::SetFocus() {
    // Entered going back (the key being handled is Shift+Tab), the bar starts at its last tool.
    bool back = false;
    if (GdkEvent* event = gtk_get_current_event()) {
        back = event->type == GDK_KEY_PRESS && (event->key.keyval == GDK_KEY_ISO_Left_Tab ||
                                                (event->key.state & GDK_SHIFT_MASK) != 0);
        gdk_event_free(event);
    }
    Enter(!back);
}

void KeyboardToolBar::Enter(bool forward) {
    gtk_widget_child_focus(GTK_WIDGET(GTKGetToolbar()),
                           forward ? GTK_DIR_TAB_FORWARD : GTK_DIR_TAB_BACKWARD);
}

bool KeyboardToolBar::HoldsFocus() const {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(GTKGetToolbar()));
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(GTKGetToolbar()));
}

// The content's own Tab order goes round within the content. A Tab that took the focus back
// up the frame (a Shift+Tab down it) went round: the bar is the stop in between. Tabs from the
// bar are GTK's, which leave it for the content.
void KeyboardToolBar::OnFrameKey(wxKeyEvent& event) {
    event.Skip();
    if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown() || HoldsFocus() ||
        !AcceptsFocus())
        return;
    const bool forward = !event.ShiftDown();
    const wxWeakRef<wxWindow> before = FindFocus();
    CallAfter([this, before, forward] {
        const wxWindow* after = FindFocus();
        if (before.get() == nullptr || after == nullptr || after == before.get() || HoldsFocus())
            return;
        const wxWindow* frame = GetParent();
        int count = 0;
        const int from = ReadingIndex(frame, before.get(), this, count);
        count = 0;
        const int to = ReadingIndex(frame, after, this, count);
        if (from < 0 || to < 0) return;
        if (forward ? to < from : to > from) Enter(forward);
    });
}

}  // namespace gui
