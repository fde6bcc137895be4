#include "toolkit/fittedtext.h"

#include <wx/dc.h>

namespace gui {

FittedText FittedText::Fit(const wxDC& dc, const wxString& text, int width) {
    if (dc.GetTextExtent(text).GetWidth() <= width) return {Kind::Whole, text};
    for (std::size_t cut = 1; cut < text.length(); ++cut) {
        const wxString candidate = text.Left(text.length() - cut) + "...";
        if (dc.GetTextExtent(candidate).GetWidth() <= width) return {Kind::Cut, candidate};
    }
    return {Kind::TooNarrow, text};
}

}  // namespace gui
