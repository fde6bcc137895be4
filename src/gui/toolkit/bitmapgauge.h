#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

class wxDC;
class wxPaintEvent;

// A level meter drawn from two images: the background image, and the full image revealed from
// the left in proportion to value / range (the call rows' signal-quality meter). A disabled
// gauge shows the background alone. Callers keep the value within 0..range and give a positive
// range. A child window of its parent; GUI thread only.
class wxBitmapGauge : public wxWindow {
public:
    wxBitmapGauge() = default;  // for creation by class name only: no window
    wxBitmapGauge(wxWindow* parent, wxWindowID id, int range, const wxBitmap& full,
                  const wxBitmap& background, const wxPoint& position = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0,
                  const wxString& name = "bitmapGauge");

    // Stores the value and redraws at once, not at the next paint.
    void SetValue(int value);
    int GetValue() const { return value_; }
    int GetRange() const { return range_; }

    // The width of the full image's columns shown for the current value.
    int LevelWidth() const;

protected:
    wxSize DoGetBestSize() const override;

private:
    void Draw(wxDC& dc);
    void OnPaint(wxPaintEvent& event);

    wxBitmap full_;
    wxBitmap background_;
    int value_ = 0;
    int range_ = 1;

    wxDECLARE_DYNAMIC_CLASS(wxBitmapGauge);
    wxDECLARE_EVENT_TABLE();
};
