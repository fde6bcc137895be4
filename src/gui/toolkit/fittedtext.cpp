#include "toolkit/fittedtext.h"

#include <glib.h>
#include <wx/dc.h>

namespace gui {

FittedText FittedText::Fit(const wxDC& dc, const wxString& text, int width) {
    return Fit([&dc](const wxString& tried) { return dc.GetTextExtent(tried).GetWidth(); }, text,
               width);
}

namespace {

// Whether ending the text before `at` would part what is drawn as one: a character and the
// combining marks, variation selectors and skin tones after it, or the two sides of a joiner.
bool PartsAGlyph(const wxString& text, std::size_t at) {
    const auto next = static_cast<gunichar>(text[at].GetValue());
    const auto previous = static_cast<gunichar>(text[at - 1].GetValue());
    constexpr gunichar kJoiner = 0x200D;
    return g_unichar_ismark(next) || next == kJoiner || previous == kJoiner ||
           (next >= 0xFE00 && next <= 0xFE0F) || (next >= 0x1F3FB && next <= 0x1F3FF) ||
           (next >= 0xE0100 && next <= 0xE01EF);
}

}  // namespace

// A longer prefix is never narrower, so the longest fitting cut is found by doubling the prefix
// until it no longer fits, then halving the gap: besides the whole text, a logarithmic count of
// prefixes, none more than twice as long as the one shown, is measured. Measuring every cut from
// the end took time quadratic in the text's length. The cut then steps back to the nearest place
// between whole glyphs.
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
    while (fitting > 0 && PartsAGlyph(text, fitting)) --fitting;
    if (fitting == 0) return {Kind::TooNarrow, text};
    return {Kind::Cut, cut(fitting)};
}

}  // namespace gui
