#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

namespace gui {

// The program's branding strip (the contacts list's closing band, the sign-in window's band):
// the logo at the left, a filler across the free width and the "powered by" picture at the right,
// on the theme's band colour. The pictures are drawn for the brand's band; a theme whose band
// differs (a high-contrast one) gets them in its own band and text colours, so that the strip
// stays one band whose logo and texts read on it. A child of its window; GUI thread only.
class BrandingStrip final : public wxPanel {
public:
    explicit BrandingStrip(wxWindow* parent);

    bool AcceptsFocus() const override { return false; }

private:
    // The filler draws its picture at each paint: the strip keeps it.
    wxBitmap filler_;
};

}  // namespace gui
