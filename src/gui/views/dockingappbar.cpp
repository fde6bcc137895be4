#include "views/dockingappbar.h"

#include <array>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/display.h>

#include "orliskutils/logstatement.h"
#include "views/dockedmenuplacement.h"
#include "views/dockingframe.h"

namespace {

orlisk::LogChannel g_appBarChannel(L"gui");

// The whole screen the frame is on: the strut is measured from the screen's edges.
wxRect ScreenRect(wxWindow* window) {
    const int index = wxDisplay::GetFromWindow(window);
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetGeometry();
}

// The window's own size, without decorations: the toolkit's frame size counts the decorations it
// learnt from earlier windows, which a docked window does not have.
wxSize NativeSize(wxDockingFrame* frame) {
    GtkWidget* widget = frame->GetHandle();
    if (widget == nullptr) return frame->GetSize();
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    return {width, height};
}

GdkWindow* NativeWindow(wxDockingFrame* frame) {
    GtkWidget* widget = frame->GetHandle();
    if (widget == nullptr) return nullptr;
    gtk_widget_realize(widget);
    return gtk_widget_get_window(widget);
}

}  // namespace

wxDockingAppBar::wxDockingAppBar(wxDockingFrame* frame) : frame_(frame) {
    const wxSize size = frame->GetSize();
    options_.width = size.x;
    options_.height = size.y;
}

wxDockingAppBar::~wxDockingAppBar() = default;

bool wxDockingAppBar::Register() {
    const wxSize size = NativeSize(frame_);
    options_.width = size.x;
    options_.height = size.y;
    GtkWidget* widget = frame_->GetHandle();
    GdkWindow* native = NativeWindow(frame_);
    if (widget == nullptr || native == nullptr) {
        ORLISK_LOG(g_appBarChannel, orlisk::sev::warning)
            << L"wxDockingAppBar::Register: no native window to dock";
        registered_ = false;
        return false;
    }
    gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_decorated(GTK_WINDOW(widget), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(widget), TRUE);
    menus_ = std::make_unique<gui::DockedMenuPlacement>(widget);
    registered_ = true;
    return true;
}

void wxDockingAppBar::Unregister() {
    if (!registered_) return;
    menus_.reset();
    ClearStrut();
    if (GtkWidget* widget = frame_->GetHandle()) {
        gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_NORMAL);
        gtk_window_set_decorated(GTK_WINDOW(widget), TRUE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), FALSE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(widget), FALSE);
    }
    registered_ = false;
}

int wxDockingAppBar::GetThickness() const {
    return Horizontal() ? options_.height : options_.width;
}

void wxDockingAppBar::Dock(int edge) {
    if (!registered_) Register();
    options_.edge = edge;
    wxRect rect = ScreenRect(frame_);
    switch (edge) {
        case kLeft: rect.width = options_.width; break;
        case kRight:
            rect.x = rect.GetRight() + 1 - options_.width;
            rect.width = options_.width;
            break;
        case kTop: rect.height = options_.height; break;
        default:
            rect.y = rect.GetBottom() + 1 - options_.height;
            rect.height = options_.height;
            break;
    }
    Place(QueryPosition(rect));
}

wxRect wxDockingAppBar::QueryPosition(const wxRect& rect) {
    const wxRect screen = ScreenRect(frame_);
    wxRect placed = rect;
    if (Horizontal()) {
        placed.x = screen.x;
        placed.width = screen.width;
        placed.height = std::min(rect.height, screen.height);
        placed.y = options_.edge == kTop ? screen.y : screen.GetBottom() + 1 - placed.height;
    } else {
        placed.y = screen.y;
        placed.height = screen.height;
        placed.width = std::min(rect.width, screen.width);
        placed.x = options_.edge == kLeft ? screen.x : screen.GetRight() + 1 - placed.width;
    }
    return placed;
}

void wxDockingAppBar::Reposition() {
    if (!registered_) return;
    const wxSize size = NativeSize(frame_);
    SetThickness(Horizontal() ? size.y : size.x);
}

void wxDockingAppBar::SetThickness(int thickness) {
    if (Horizontal())
        options_.height = thickness;
    else
        options_.width = thickness;
    if (registered_)
        Place(QueryPosition(wxRect(lastRect_.GetPosition(), wxSize(thickness, thickness))));
}

// Straight through GTK: the toolkit would take its guess of decorations off the size, and it
// skips a move to the place it believes the window is at, which the window manager then places
// (centred) instead of at the edge.
void wxDockingAppBar::Place(const wxRect& rect) {
    if (registered_) SetStrut(rect);
    if (GtkWidget* widget = frame_->GetHandle()) {
        if (NativeSize(frame_) != rect.GetSize())
            gtk_window_resize(GTK_WINDOW(widget), rect.width, rect.height);
        gtk_window_move(GTK_WINDOW(widget), rect.x, rect.y);
    }
    lastRect_ = rect;
}

// _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the start and end of each edge's band.
void wxDockingAppBar::SetStrut(const wxRect& rect) {
    GdkWindow* native = NativeWindow(frame_);
    if (native == nullptr) return;
    const wxRect screen = ScreenRect(frame_);
    std::array<long, 12> strut{};
    switch (options_.edge) {
        case kLeft:
            strut[0] = rect.GetRight() + 1;
            strut[4] = rect.y;
            strut[5] = rect.GetBottom();
            break;
        case kRight:
            strut[1] = screen.GetRight() + 1 - rect.x;
            strut[6] = rect.y;
            strut[7] = rect.GetBottom();
            break;
        case kTop:
            strut[2] = rect.GetBottom() + 1;
            strut[8] = rect.x;
            strut[9] = rect.GetRight();
            break;
        default:
            strut[3] = screen.GetBottom() + 1 - rect.y;
            strut[10] = rect.x;
            strut[11] = rect.GetRight();
            break;
    }
    GdkAtom cardinal = gdk_atom_intern_static_string("CARDINAL");
    gdk_property_change(native, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"), cardinal,
                        32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(strut.data()),
                        static_cast<int>(strut.size()));
    // For window managers that know only the older property.
    gdk_property_change(native, gdk_atom_intern_static_string("_NET_WM_STRUT"), cardinal, 32,
                        GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(strut.data()), 4);
}

void wxDockingAppBar::ClearStrut() {
    GdkWindow* native = NativeWindow(frame_);
    if (native == nullptr) return;
    gdk_property_delete(native, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"));
    gdk_property_delete(native, gdk_atom_intern_static_string("_NET_WM_STRUT"));
}
