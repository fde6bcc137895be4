#pragma once

#include <wx/bitmap.h>

class wxDC;

namespace gui {

// The rounded strip the inline player and the fax throbber are drawn on: a left end, a centre
// piece repeated across and a right end. Held by the panel that draws it; GUI thread only.
class PlayerStrip {
public:
    PlayerStrip();

    // Across `width` pixels from the top left of `dc`.
    void Draw(wxDC& dc, int width) const;
    int GetHeight() const { return centre_.GetLogicalSize().y; }

private:
    wxBitmap left_, centre_, right_;
};

}  // namespace gui
