// A text laid out once and drawn as often as wanted: it measures, fits and draws as the device
// contexts' own text does, and is laid out again only when what it shows changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "kit/frametest.h"
#include "toolkit/fittedtext.h"
#include "toolkit/textlayout.h"

namespace {

using gui::FittedText;
using gui::TextLayout;

const wxSize kCanvas(420, 40);

wxFont Font(bool bold) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (bold) font.SetWeight(wxFONTWEIGHT_BOLD);
    return font;
}

// The canvas with the text drawn at (3, 5), by the layout or by the device context itself.
wxImage Drawn(const wxString& text, const wxFont& font, int width, bool byLayout) {
    wxBitmap canvas(kCanvas, 24);
    {
        wxMemoryDC dc(canvas);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const wxColour colour(169, 0, 0);
        if (byLayout) {
            TextLayout layout;
            layout.Fit(text, font, width);
            layout.Draw(dc, wxPoint(3, 5), colour);
        } else {
            dc.SetFont(font);
            dc.SetTextForeground(colour);
            dc.DrawText(FittedText::Fit(dc, text, width).text, 3, 5);
        }
    }
    return canvas.ConvertToImage();
}

class TextLayoutTest : public guitest::FrameTest {};

// Each text, in each weight and width, measures, fits and draws pixel for pixel as the device
// context draws it.
TEST_F(TextLayoutTest, MeasuresFitsAndDrawsAsTheDeviceContextDoes) {
    struct Case {
        std::wstring text;
        int width;
        FittedText::Kind kind;
    };
    const Case cases[] = {
        {L"Bo Smith", 400, FittedText::Kind::Whole},
        {L"Smith & Sons", 400, FittedText::Kind::Whole},
        {L"Zoë Øster-Ångström 14:05:09", 400, FittedText::Kind::Whole},
        {L"2026-12-16 09:41:07  |  1h 2m 5s  | ", 400, FittedText::Kind::Whole},
        {L"Robert Smith-Jones & Partners Incorporated", 120, FittedText::Kind::Cut},
        {L"Robert", 2, FittedText::Kind::TooNarrow},
    };
    for (const Case& c : cases) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(wxString(c.text) + (bold ? " bold" : ""));
            const wxFont font = Font(bold);
            TextLayout layout;
            layout.Fit(c.text, font, c.width);
            wxBitmap canvas(kCanvas, 24);
            wxMemoryDC dc(canvas);
            dc.SetFont(font);
            const FittedText fitted = FittedText::Fit(dc, c.text, c.width);
            EXPECT_EQ(layout.GetKind(), c.kind);
            EXPECT_EQ(fitted.kind, c.kind);
            EXPECT_EQ(layout.GetShownText(), fitted.text);
            EXPECT_EQ(layout.GetText(), c.text);
            EXPECT_EQ(layout.GetSize(), dc.GetTextExtent(fitted.text));
            dc.SelectObject(wxNullBitmap);
            const wxImage ours = Drawn(c.text, font, c.width, true);
            const wxImage theirs = Drawn(c.text, font, c.width, false);
            ASSERT_EQ(ours.GetSize(), theirs.GetSize());
            const std::size_t bytes = 3u * kCanvas.x * kCanvas.y;
            EXPECT_TRUE(std::equal(ours.GetData(), ours.GetData() + bytes, theirs.GetData()))
                << "the drawn pixels differ";
            EXPECT_FALSE(std::equal(ours.GetData(), ours.GetData() + bytes,
                                    Drawn(L"", font, c.width, true).GetData()))
                << "nothing was drawn";
        }
    }
}

// A text cut to fit ends between whole characters: never between a letter and its accent, nor
// inside an emoji joined of several (each code point measured ten pixels wide here).
TEST(FittedText, CutsOnlyBetweenWholeCharacters) {
    const auto widthOf = [](const wxString& text) { return 10 * static_cast<int>(text.length()); };
    const struct {
        const wchar_t* text;
        int width;
        const wchar_t* shown;
    } cases[] = {
        {L"Jose\u0301 Alvarez", 80, L"Jose\u0301..."},
        {L"Jose\u0301 Alvarez", 70, L"Jos..."},
        {L"Ana \U0001F469\u200D\U0001F4BB Lind", 90, L"Ana ..."},
        {L"Ana \U0001F469\u200D\U0001F4BB Lind", 100, L"Ana \U0001F469\u200D\U0001F4BB..."},
        {L"Ana \u270C\uFE0F Lind", 80, L"Ana ..."},
        {L"Robert Smith", 90, L"Robert..."},
    };
    for (const auto& c : cases) {
        const FittedText fitted = FittedText::Fit(widthOf, c.text, c.width);
        EXPECT_EQ(fitted.kind, FittedText::Kind::Cut) << c.width;
        EXPECT_EQ(fitted.text, c.shown) << c.width;
    }
}

// Laid out again only when the text, the font or the width changes, and after it was let go.
TEST_F(TextLayoutTest, IsLaidOutAgainOnlyWhenWhatItShowsChanges) {
    TextLayout layout;
    EXPECT_FALSE(layout.IsLaidOut());
    struct Step {
        const char* what;
        std::wstring text;
        bool bold;
        int width;
        bool laidOut;
    };
    const Step steps[] = {
        {"first", L"Robert Smith-Jones", false, 300, true},
        {"the same", L"Robert Smith-Jones", false, 300, false},
        {"another text", L"Bo Smith", false, 300, true},
        {"bold", L"Bo Smith", true, 300, true},
        {"the same, bold", L"Bo Smith", true, 300, false},
        {"narrower", L"Bo Smith", true, 20, true},
        {"whole, not fitted", L"Bo Smith", true, -1, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(layout.Fit(step.text, Font(step.bold), step.width), step.laidOut);
        EXPECT_TRUE(layout.IsLaidOut());
    }
    EXPECT_EQ(layout.GetShownText(), "Bo Smith");
    EXPECT_FALSE(layout.Set(L"Bo Smith", Font(true)));
    layout.Clear();
    EXPECT_FALSE(layout.IsLaidOut());
    EXPECT_TRUE(layout.Set(L"Bo Smith", Font(true)));
    EXPECT_GT(layout.GetSize().x, 0);

    TextLayout moved(std::move(layout));
    EXPECT_TRUE(moved.IsLaidOut());
    EXPECT_FALSE(layout.IsLaidOut());
    EXPECT_EQ(moved.GetShownText(), "Bo Smith");
}

// With each character 7 pixels wide: the longest prefix that fits with its "...", found measuring
// a logarithmic count of prefixes (measuring every cut took minutes for 100,000 characters).
TEST(FittedTextTest, CutsAtTheLongestFittingPrefixMeasuringLittleMoreThanTheText) {
    struct Case {
        wxString text;
        int width;
        FittedText::Kind kind;
        wxString shown;
    };
    const wxString numbers(L'7', 20000);
    const Case cases[] = {
        {"Robert", 42, FittedText::Kind::Whole, "Robert"},
        {"Robert", 41, FittedText::Kind::Cut, "Ro..."},
        {"Robert", 35, FittedText::Kind::Cut, "Ro..."},
        {"Robert", 34, FittedText::Kind::Cut, "R..."},
        {"Robert", 28, FittedText::Kind::Cut, "R..."},
        {"Robert", 27, FittedText::Kind::TooNarrow, "Robert"},
        {"R", 6, FittedText::Kind::TooNarrow, "R"},
        {"", -1, FittedText::Kind::TooNarrow, ""},
        {numbers, 700, FittedText::Kind::Cut, wxString(L'7', 97) + "..."},
        {numbers, 7 * 20000 - 1, FittedText::Kind::Cut, wxString(L'7', 19996) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.Left(20) + " " + std::to_string(c.width));
        std::size_t measured = 0;
        const auto widthOf = [&measured](const wxString& tried) {
            measured += tried.length();
            return static_cast<int>(7 * tried.length());
        };
        const FittedText fitted = FittedText::Fit(widthOf, c.text, c.width);
        EXPECT_EQ(fitted.kind, c.kind);
        EXPECT_EQ(fitted.text, c.shown);
        std::size_t bits = 1;
        while ((std::size_t{1} << bits) <= c.text.length()) ++bits;
        EXPECT_LE(measured, 40 + 2 * bits * c.text.length());
    }
}

}  // namespace
