#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "toolkit/fittedtext.h"

class wxColour;
class wxDC;
typedef struct _PangoLayout PangoLayout;

namespace gui {

// One line of text laid out once, for a font and, when fitted, a width, then measured and drawn
// as often as wanted: a list row painted again, or a row window handed back an entry it showed
// before, lays nothing out. Laid out again only when the text, the font or the width changes
// (or the fonts' rendering options do). Drawn as the toolkit's device contexts draw text
// (Pango on their Cairo context), so it looks the same as dc.DrawText. GUI thread only.
class TextLayout {
public:
    TextLayout() = default;
    ~TextLayout();
    TextLayout(TextLayout&& other) noexcept;
    TextLayout& operator=(TextLayout&& other) noexcept;
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The whole text in the font; true when it had to be laid out.
    bool Set(const wxString& text, const wxFont& font);
    // The text in the font fitted into `width` as FittedText fits it; true when it had to be
    // laid out.
    bool Fit(const wxString& text, const wxFont& font, int width);
    // Lets go of the laid-out text; the next Set or Fit lays it out again.
    void Clear();
    bool IsLaidOut() const { return layout_ != nullptr; }

    const wxString& GetText() const { return text_; }
    // What is drawn: the whole text, or its cut with "...".
    const wxString& GetShownText() const { return shown_; }
    FittedText::Kind GetKind() const { return kind_; }
    // The shown text's extent, as wxDC::GetTextExtent gives it.
    wxSize GetSize() const;
    // Draws the shown text with its top left corner at `at` within the DC's clipping.
    void Draw(wxDC& dc, const wxPoint& at, const wxColour& colour);

private:
    // Whether the laid-out text is of this text, font, width and rendering options.
    bool Holds(const wxString& text, const wxFont& font, int width) const;
    void LayOut(const wxString& text, const wxFont& font, int width);
    int WidthOf(const wxString& text) const;

    PangoLayout* layout_ = nullptr;  // owned reference
    wxString text_;
    wxString shown_;
    wxFont font_;
    int width_ = -1;  // -1: not fitted
    unsigned serial_ = 0;
    FittedText::Kind kind_ = FittedText::Kind::Whole;
};

}  // namespace gui
