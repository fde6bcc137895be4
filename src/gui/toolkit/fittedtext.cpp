#include "toolkit/fittedtext.h"

#include <wx/dc.h>

namespace gui {

FittedText FittedText::Fit(const wxDC& dc, const wxString& text, int width) {
    return Fit([&dc](const wxString& tried) { return dc.GetTextExtent(tried).GetWidth(); }, text,
               width);
}

FittedText FittedText::Fit(const std::function<int(const wxString&)>& widthOf, const wxString& text,
                           int width) {
    if (widthOf(text) <= width) return {Kind::Whole, text};
    for (std::size_t cut = 1; cut < text.length(); ++cut) {
        const wxString candidate = text.Left(text.length() - cut) + "...";
        if (widthOf(candidate) <= width) return {Kind::Cut, candidate};
    }
    return {Kind::TooNarrow, text};
}

}  // namespace gui
