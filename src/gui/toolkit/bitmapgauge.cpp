#include "toolkit/bitmapgauge.h"

#include <wx/dc.h>
#include <wx/dcbuffer.h>

#include "toolkit/accessibility.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxBitmapGauge, wxWindow);

wxBEGIN_EVENT_TABLE(wxBitmapGauge, wxWindow)
    EVT_PAINT(wxBitmapGauge::OnPaint)
wxEND_EVENT_TABLE()

wxBitmapGauge::wxBitmapGauge(wxWindow* parent, wxWindowID id, int range, const wxBitmap& full,
                             const wxBitmap& background, const wxPoint& position,
                             const wxSize& size, long style, const wxString& name)
    : wxWindow(parent, id, position, size, style, name),
      full_(full),
      background_(background),
      range_(range) {
    // Painted whole by Draw: no flicker from the toolkit erasing first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetSize(full_.GetLogicalSize());
    // A meter the user reads but does not set.
    gui::DescribeAccessible(*this, {.role = gui::AccessibleRole::LevelBar, .value = [this] {
                                        return gui::AccessibleValue{
                                            .current = static_cast<double>(value_),
                                            .minimum = 0,
                                            .maximum = static_cast<double>(range_)};
                                    }});
}

void wxBitmapGauge::SetValue(int value) {
    value_ = value;
    // Through the paint handler, made to run at once: a client DC used outside a paint event is
    // not held to where GTK shows the window (the meter was seen at the screen's top-left).
    Refresh(false);
    if (IsShownOnScreen()) Update();
}

int wxBitmapGauge::LevelWidth() const {
    // Truncated toward zero: a level under one column shows nothing.
    return static_cast<int>(static_cast<double>(value_) / range_ * full_.GetLogicalSize().x);
}

wxSize wxBitmapGauge::DoGetBestSize() const { return full_.GetLogicalSize(); }

void wxBitmapGauge::Draw(wxDC& dc) {
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (background_.IsOk()) dc.DrawBitmap(background_, 0, 0, true);
    if (!IsEnabled()) return;
    const int level = LevelWidth();
    if (level <= 0 || !full_.IsOk()) return;
    // Clipped rather than copied from a memory DC: an image drawn for a scaled screen keeps its
    // own pixels.
    const wxDCClipper clip(dc, wxRect(0, 0, level, full_.GetLogicalSize().y));
    dc.DrawBitmap(full_, 0, 0, true);
}

void wxBitmapGauge::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}
