#include "toolkit/userattention.h"

#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace gui {

UserAttention::UserAttention(wxTopLevelWindow* window) : window_(window) {}

void UserAttention::StartFlashing() {
    if (flashing_) return;
    // GTK's urgency hint stays until withdrawn; the window manager shows it on the task bar.
    // (wx's own request crashes in wx 3.2 when the window has not been activated yet.)
    gtk_window_set_urgency_hint(GTK_WINDOW(window_->GetHandle()), TRUE);
    flashing_ = true;
}

void UserAttention::StopFlashing() {
    if (!flashing_) return;
    gtk_window_set_urgency_hint(GTK_WINDOW(window_->GetHandle()), FALSE);
    flashing_ = false;
}

}  // namespace gui
