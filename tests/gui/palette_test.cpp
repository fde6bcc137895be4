// The program's colours as each kind of desktop theme gets them: the skin as it stands in a light
// theme, its tints shaded from a dark theme's window, the theme's own colours in a high-contrast
// one; every text readable on its background.
#include <gtest/gtest.h>

#include <string>

#include <wx/colour.h>

#include "kit/frametest.h"
#include "toolkit/palette.h"

namespace {

using gui::Palette;

const Palette kLight(*wxWHITE, wxColour(0, 0, 0), false);
const Palette kDark(wxColour(45, 45, 45), wxColour(238, 238, 236), false);
const Palette kHighContrast(*wxWHITE, *wxBLACK, true);
const Palette kInverse(*wxBLACK, *wxWHITE, true);

// The row tints and texts the program draws, with their light-theme colours.
struct Pair {
    const wchar_t* surface;
    wxColour surfaceDefault;
    const wchar_t* ink;
    wxColour inkDefault;
};
const Pair kPairs[] = {
    {L"localcalllistitem-failed-background", wxColour(255, 234, 234), L"localcalllistitem-metainfo",
     wxColour(100, 100, 100)},
    {L"localcalllistitem-connected-background", wxColour(234, 255, 234),
     L"localcalllistitem-duration", wxColour(100, 100, 100)},
    {L"contactlistitem-bg", wxColour(247, 247, 247), L"contactlistitem-vcard-header",
     wxColour(150, 150, 150)},
    {L"info-background-fail", wxColour(255, 204, 204), L"info-foreground-fail",
     wxColour(204, 31, 3)},
};

class PaletteTest : public guitest::FrameTest {};

TEST_F(PaletteTest, EveryTextReadsOnItsSurfaceInEachTheme) {
    for (const Palette* palette : {&kLight, &kDark, &kHighContrast, &kInverse})
        for (const Pair& pair : kPairs) {
            const wxColour surface = palette->Surface(pair.surface, pair.surfaceDefault);
            const wxColour ink = palette->Ink(pair.ink, pair.inkDefault, surface);
            EXPECT_GE(Palette::Contrast(ink, surface), Palette::kMinContrast)
                << std::string(wxString(pair.ink).utf8_str());
            // The theme's own text reads on every surface too (labels take it).
            EXPECT_GE(Palette::Contrast(palette->Text(), surface), Palette::kMinContrast)
                << std::string(wxString(pair.surface).utf8_str());
        }
    for (const Palette* palette : {&kLight, &kDark, &kHighContrast, &kInverse})
        EXPECT_GE(
            Palette::Contrast(palette->BandText(L"calllistheadingitem-text"), palette->Band()),
            Palette::kMinContrast);
}

// A mark (a current row's frame) in the brand's blue stands out from every surface; a
// high-contrast theme draws it in its text colour.
TEST_F(PaletteTest, AMarkStandsOutOnEverySurfaceInEachTheme) {
    const wxColour blue(0, 114, 188);
    for (const Palette* palette : {&kLight, &kDark, &kHighContrast, &kInverse}) {
        for (const Pair& pair : kPairs) {
            const wxColour surface = palette->Surface(pair.surface, pair.surfaceDefault);
            EXPECT_GE(Palette::Contrast(palette->Mark(blue, surface), surface),
                      Palette::kMinMarkContrast)
                << std::string(wxString(pair.surface).utf8_str());
        }
    }
    EXPECT_EQ(kLight.Mark(blue, *wxWHITE), blue);
    EXPECT_EQ(kHighContrast.Mark(blue, *wxWHITE), *wxBLACK);
    EXPECT_EQ(kInverse.Mark(blue, *wxBLACK), *wxWHITE);
}

TEST_F(PaletteTest, ALightThemeKeepsTheSkinAndADarkOneItsTints) {
    SetSkinColour(L"localcalllistitem-connected-background", L"#C8F0C8");
    EXPECT_EQ(kLight.Surface(L"localcalllistitem-connected-background", *wxWHITE),
              wxColour(200, 240, 200));
    // Dark: the same green cast, taken off the theme's window.
    const wxColour green = kDark.Surface(L"localcalllistitem-connected-background", *wxWHITE);
    EXPECT_EQ(green, wxColour(0, 30, 0));
    EXPECT_EQ(kDark.Surface(L"app-background", wxColour(247, 247, 247)), wxColour(37, 37, 37));
    // A grey detail on white is a light grey detail on dark, not the theme's full text colour.
    const wxColour detail =
        kDark.Ink(L"localcalllistitem-duration", wxColour(100, 100, 100), kDark.Window());
    EXPECT_EQ(detail, wxColour(155, 155, 155));
    // High contrast: no tints, no brand band.
    EXPECT_EQ(kHighContrast.Surface(L"localcalllistitem-connected-background", *wxWHITE), *wxWHITE);
    EXPECT_EQ(kInverse.Band(), *wxBLACK);
}

TEST_F(PaletteTest, ReadableLeavesAReadableColourAndMovesAFaintOneOnlyAsFarAsNeeded) {
    EXPECT_EQ(Palette::Readable(wxColour(100, 100, 100), *wxWHITE), wxColour(100, 100, 100));
    const wxColour faint = Palette::Readable(wxColour(192, 192, 192), *wxWHITE);
    EXPECT_GE(Palette::Contrast(faint, *wxWHITE), Palette::kMinContrast);
    EXPECT_NE(faint, *wxBLACK);
    const wxColour onDark = Palette::Readable(wxColour(80, 80, 80), wxColour(45, 45, 45));
    EXPECT_GE(Palette::Contrast(onDark, wxColour(45, 45, 45)), Palette::kMinContrast);
    EXPECT_NE(onDark, *wxWHITE);
}

}  // namespace
