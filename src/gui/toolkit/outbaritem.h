#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/window.h>

class wxMouseEvent;
class wxPaintEvent;

// One large image button of the page bar: the image with the bold label below it, on the
// "outbar-selected" skin colour while selected, in the theme's shades. A press on an unselected
// item sends a choice command with the item's id to the bar. A child of the bar; GUI thread only.
class wxOutBarItem : public wxWindow {
public:
    wxOutBarItem(wxWindow* bar, wxWindowID id, const wxPoint& position, const wxSize& size,
                 const wxBitmap& image, const wxString& label);

    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected);
    const wxString& GetLabelText() const { return label_; }

private:
    void DrawContent(wxDC& dc);
    void OnLeftDown(wxMouseEvent& event);
    void OnPaint(wxPaintEvent& event);

    bool selected_ = false;
    wxString label_;
    wxBitmap image_;
    wxFont labelFont_;

    wxDECLARE_EVENT_TABLE();
};
