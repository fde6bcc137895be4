#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

// A decorative band: one skin bitmap stretched across the window's whole width at its own height.
// The bitmap must outlive the window (the resource loader's bitmaps do). GUI thread only.
class wxTileableBitmap : public wxWindow {
public:
    wxTileableBitmap(wxWindow* parent, wxWindowID id, const wxBitmap* bitmap);

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);

    // Drawn as it is at every paint: a decoded copy beside it cost as much again.
    const wxBitmap* bitmap_;
    int height_;

    wxDECLARE_EVENT_TABLE();
};
