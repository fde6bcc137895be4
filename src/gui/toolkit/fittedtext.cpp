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

FittedText FittedText::Fit(const std::function<int(const wxString&)>& widthOf, const wxString& text,
                           int width) {
    if (widthOf(text) <= width) return {Kind::Whole, text};
    for (std::size_t cut = 1; cut < text.length(); ++cut) {
        if (PartsAGlyph(text, text.length() - cut)) continue;
        const wxString candidate = text.Left(text.length() - cut) + "...";
        if (widthOf(candidate) <= width) return {Kind::Cut, candidate};
    }
    return {Kind::TooNarrow, text};
}

}  // namespace gui
