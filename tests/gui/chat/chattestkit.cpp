/*
 * Implements the chat test helpers that need the settings engine or Xlib; the urgency hint is read
 * back from the X server, not from the toolkit's own state.
 */
#include "chattestkit.h"

#include <gtk/gtk.h>

#include "engine/settings/settingsmanager.h"
#include "support/settingsstorefolder.h"
// After the toolkit's headers: Xlib's macros would clash with them.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace chattest {

std::unique_ptr<mdl::SettingsManager> MakeSettings(const std::filesystem::path& folder) {
    return testsupport::OpenSettingsStore(folder);
}

bool HasUrgencyHint(wxTopLevelWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
    if (gdk == nullptr) return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    XWMHints* hints = XGetWMHints(display, GDK_WINDOW_XID(gdk));
    // Null means that the window has no WM_HINTS property; otherwise the structure is the caller's
    // to free.
    if (hints == nullptr) return false;
    const bool urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
    return urgent;
}

}  // namespace chattest
