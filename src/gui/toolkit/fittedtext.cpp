#include "toolkit/fittedtext.h"

#include <wx/dc.h>

namespace gui {

FittedText FittedText::Fit(const wxDC& dc, const wxString& text, int width) {
    return Fit([&dc](const wxString& tried) { return dc.GetTextExtent(tried).GetWidth(); }, text,
               width);
}

// A longer prefix is never narrower, so the longest fitting cut is found by doubling the prefix
// until it no longer fits, then halving the gap: besides the whole text, a logarithmic count of
// prefixes, none more than twice as long as the one shown, is measured. Measuring every cut from
// the end took time quadratic in the text's length.
FittedText FittedText::Fit(const std::function<int(const wxString&)>& widthOf, const wxString& text,
                           int width) {
    if (widthOf(text) <= width) return {Kind::Whole, text};
    const auto cut = [&text](std::size_t kept) { return text.Left(kept) + "..."; };
    const auto fits = [&](std::size_t kept) { return widthOf(cut(kept)) <= width; };
    if (text.length() < 2 || !fits(1)) return {Kind::TooNarrow, text};
    const std::size_t longest = text.length() - 1;
    std::size_t fitting = 1;            // kept characters known to fit
    std::size_t tooMany = longest + 1;  // kept characters known not to fit
    while (fitting * 2 <= longest) {
        if (!fits(fitting * 2)) {
            tooMany = fitting * 2;
            break;
        }
        fitting *= 2;
    }
    while (tooMany - fitting > 1) {
        const std::size_t middle = fitting + (tooMany - fitting) / 2;
        if (fits(middle)) {
            fitting = middle;
        } else {
            tooMany = middle;
        }
    }
    return {Kind::Cut, cut(fitting)};
}

}  // namespace gui
