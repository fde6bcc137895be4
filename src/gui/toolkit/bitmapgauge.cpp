#include "toolkit/bitmapgauge.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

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
    SetSize(full_.GetSize());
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
    return static_cast<int>(static_cast<double>(value_) / range_ * full_.GetWidth());
}

wxSize wxBitmapGauge::DoGetBestSize() const { return full_.GetSize(); }

void wxBitmapGauge::Draw(wxDC& dc) {
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (background_.IsOk()) dc.DrawBitmap(background_, 0, 0, true);
    if (!IsEnabled()) return;
    const int level = LevelWidth();
    if (level <= 0 || !full_.IsOk()) return;
    wxMemoryDC source(full_);
    dc.Blit(0, 0, std::min(level, full_.GetWidth()), full_.GetHeight(), &source, 0, 0);
}

void wxBitmapGauge::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}
