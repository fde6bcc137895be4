#include "views/dockedmenuplacement.h"

#include <gtk/gtk.h>

namespace gui {

DockedMenuPlacement::DockedMenuPlacement(GtkWidget* frame)
    : frame_(frame),
      // The menu class holds the signal: it exists from the first menu on, this keeps it.
      menuClass_(g_type_class_ref(GTK_TYPE_MENU)),
      signal_(g_signal_lookup("popped-up", GTK_TYPE_MENU)),
      hook_(g_signal_add_emission_hook(signal_, 0, &DockedMenuPlacement::OnPoppedUp, this,
                                       nullptr)) {}

DockedMenuPlacement::~DockedMenuPlacement() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_type_class_unref(menuClass_);
}

// A submenu hangs from an item of its parent menu, whose window holds that menu: the chain
// ends at the menu bar's window.
bool DockedMenuPlacement::OpensFromFrame(GtkWidget* menu) const {
    while (menu != nullptr && GTK_IS_MENU(menu)) {
        GtkWidget* item = gtk_menu_get_attach_widget(GTK_MENU(menu));
        if (item == nullptr) return false;
        GtkWidget* top = gtk_widget_get_toplevel(item);
        if (top == frame_) return true;
        menu = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
    }
    return false;
}

// The signal's arguments: the menu, where it stood after any flip and where it ended, both in
// the same coordinates, so their difference is the slide into the work area.
gboolean DockedMenuPlacement::OnPoppedUp(GSignalInvocationHint*, guint count, const GValue* values,
                                         gpointer self) {
    if (count < 3) return TRUE;
    auto* menu = GTK_WIDGET(g_value_get_object(&values[0]));
    const auto* flipped = static_cast<const GdkRectangle*>(g_value_get_pointer(&values[1]));
    const auto* final = static_cast<const GdkRectangle*>(g_value_get_pointer(&values[2]));
    if (flipped == nullptr || final == nullptr) return TRUE;
    if (!static_cast<DockedMenuPlacement*>(self)->OpensFromFrame(menu)) return TRUE;
    const int dx = flipped->x - final->x;
    const int dy = flipped->y - final->y;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    if ((dx == 0 && dy == 0) || window == nullptr) return TRUE;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    GdkRectangle moved{x + dx, y + dy, gdk_window_get_width(window), gdk_window_get_height(window)};
    GdkRectangle screen;
    gdk_monitor_get_geometry(
        gdk_display_get_monitor_at_window(gdk_window_get_display(window), window), &screen);
    GdkRectangle inside;
    if (gdk_rectangle_intersect(&moved, &screen, &inside) && gdk_rectangle_equal(&inside, &moved))
        gdk_window_move(window, moved.x, moved.y);
    return TRUE;
}

}  // namespace gui
