#include "toolkit/borderbox.h"

#include <memory>

#include <gtk/gtk.h>
#include <wx/graphics.h>
#include <wx/pen.h>

namespace gui {

namespace {

// GTK "draw" handler, run after the frame widget drew itself: the rounded frame, in a graphics
// context over GTK's cairo context (coordinates relative to the widget).
gboolean DrawFrame(GtkWidget* widget, cairo_t* cr, gpointer) {
    std::unique_ptr<wxGraphicsContext> gc(
        wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr));
    if (!gc) return FALSE;
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    gc->SetPen(wxPen(wxColour(220, 220, 220), 2, wxPENSTYLE_SOLID));
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->DrawRoundedRectangle(1, 1, width - 3, height - 3, 3);
    return FALSE;
}

}  // namespace

BorderBox::BorderBox(wxWindow* parent, wxWindowID id)
    : wxStaticBox(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, 0, "groupBox") {
    // No label widget at all: GTK would keep a line free for even an empty one.
    gtk_frame_set_label_widget(GTK_FRAME(m_widget), nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(m_widget), GTK_SHADOW_NONE);
    g_signal_connect_after(m_widget, "draw", G_CALLBACK(DrawFrame), nullptr);
}

// GTK places the box's children from the frame's inner corner, not where the sizer says: the
// margins of the area that holds them keep the 3 pixels free.
void BorderBox::AddChild(wxWindowBase* child) {
    wxStaticBox::AddChild(child);
    if (m_wxwindow == nullptr) return;
    gtk_widget_set_margin_start(m_wxwindow, 3);
    gtk_widget_set_margin_end(m_wxwindow, 3);
    gtk_widget_set_margin_top(m_wxwindow, 3);
    gtk_widget_set_margin_bottom(m_wxwindow, 3);
}

void BorderBox::SetLabel(const wxString&) {}

void BorderBox::GetBordersForSizer(int* borderTop, int* borderOther) const {
    *borderTop = 3;
    *borderOther = 3;
}

}  // namespace gui
