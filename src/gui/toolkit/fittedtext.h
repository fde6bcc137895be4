#pragma once

#include <functional>

#include <wx/string.h>

class wxDC;

namespace gui {

// A one-line text fitted into a width: whole when it fits, else the longest prefix (of at least
// one character) followed by "..." that fits, else nothing fits. Used by the painted labels.
struct FittedText {
    enum class Kind { Whole, Cut, TooNarrow };

    // Measured with the font selected into `dc`.
    static FittedText Fit(const wxDC& dc, const wxString& text, int width);
    // Measured by `widthOf` (a text's width in pixels).
    static FittedText Fit(const std::function<int(const wxString&)>& widthOf, const wxString& text,
                          int width);

    Kind kind;
    wxString text;  // the text to draw; for TooNarrow the whole text
};

}  // namespace gui
