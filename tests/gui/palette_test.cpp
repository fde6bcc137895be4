// The program's colours as each kind of desktop theme gets them: the skin as it stands in a light
// theme, its tints shaded from a dark theme's window, the theme's own colours in a high-contrast
// one; every text readable on its background.
#include <gtest/gtest.h>

#include <string>

#include <wx/colour.h>
#include <wx/image.h>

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

// A band picture: the brand's blue with a white block and an edge between them half of each.
wxImage BandPicture() {
    wxImage picture(6, 2);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y) picture.SetRGB(x, y, 0, 114, 188);
    picture.SetRGB(4, 0, 255, 255, 255);
    picture.SetRGB(5, 0, 255, 255, 255);
    picture.SetRGB(3, 0, 128, 185, 222);
    return picture;
}

wxColour PixelOf(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// A band picture takes the theme's band under its white and the band's text for it, its edges in
// between; a theme with the drawn band keeps the picture as it is.
TEST_F(PaletteTest, ABandPictureTakesTheBandAndItsTextOfEachTheme) {
    for (const Palette* palette : {&kLight, &kDark, &kHighContrast, &kInverse}) {
        const wxImage banded = palette->Banded(BandPicture());
        const wxColour band = palette->Band();
        EXPECT_EQ(PixelOf(banded, 0, 0), band);
        EXPECT_EQ(PixelOf(banded, 5, 0), palette->BandText(L"branding-text"));
        EXPECT_GE(Palette::Contrast(PixelOf(banded, 5, 0), band), Palette::kMinContrast);
        const double edge = Palette::Contrast(PixelOf(banded, 3, 0), band);
        EXPECT_GT(edge, 1.0);
        EXPECT_LT(edge, Palette::Contrast(PixelOf(banded, 5, 0), band));
    }
    EXPECT_EQ(PixelOf(kHighContrast.Banded(BandPicture()), 0, 0), *wxWHITE);
    EXPECT_EQ(PixelOf(kInverse.Banded(BandPicture()), 5, 0), *wxWHITE);
    const wxImage kept = kLight.Banded(BandPicture());
    EXPECT_EQ(PixelOf(kept, 3, 0), wxColour(128, 185, 222));
}

// An inked picture's inks read on the window in each theme; its clear ground stays clear and
// each pixel keeps its coverage.
TEST_F(PaletteTest, AnInkedPicturesInksReadOnTheWindowOfEachTheme) {
    wxImage picture(3, 1);
    picture.InitAlpha();
    const wxColour inks[] = {wxColour(92, 107, 122), wxColour(47, 128, 237), *wxWHITE};
    const unsigned char coverage[] = {255, 128, 0};
    for (int x = 0; x < 3; ++x) {
        picture.SetRGB(x, 0, inks[x].Red(), inks[x].Green(), inks[x].Blue());
        picture.SetAlpha(x, 0, coverage[x]);
    }
    for (const Palette* palette : {&kLight, &kDark, &kHighContrast, &kInverse}) {
        const wxImage inked = palette->Inked(picture, palette->Window());
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(inked.GetAlpha(x, 0), coverage[x]);
            EXPECT_GE(Palette::Contrast(PixelOf(inked, x, 0), palette->Window()),
                      Palette::kMinContrast);
        }
        EXPECT_EQ(inked.GetAlpha(2, 0), 0);
    }
    // A light theme keeps an ink that reads already.
    EXPECT_EQ(PixelOf(kLight.Inked(picture, *wxWHITE), 0, 0), inks[0]);
}

// A focus ring takes the theme's mark colour for the surface it stands on; a face drawn in the
// ring's colour, where the picture without its ring shows something too, keeps its own.
TEST_F(PaletteTest, AFocusRingTakesTheMarkColourAndAFaceOfItsColourKeepsIt) {
    const wxColour ring(47, 128, 237);
    wxImage focused(2, 1), unmarked(2, 1);
    focused.InitAlpha();
    unmarked.InitAlpha();
    for (int x = 0; x < 2; ++x) {
        focused.SetRGB(x, 0, ring.Red(), ring.Green(), ring.Blue());
        focused.SetAlpha(x, 0, 255);
        unmarked.SetRGB(x, 0, ring.Red(), ring.Green(), ring.Blue());
        unmarked.SetAlpha(x, 0, x == 0 ? 0 : 255);
    }
    const wxColour pink(255, 204, 204);
    for (const Palette* palette : {&kLight, &kDark, &kHighContrast, &kInverse})
        for (const wxColour& surface : {palette->Window(), pink}) {
            const wxImage marked = palette->Marked(focused, unmarked, ring, surface);
            EXPECT_GE(Palette::Contrast(PixelOf(marked, 0, 0), surface), Palette::kMinMarkContrast)
                << surface.GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
            EXPECT_EQ(PixelOf(marked, 1, 0), ring);
        }
    EXPECT_EQ(PixelOf(kInverse.Marked(focused, unmarked, ring, *wxBLACK), 0, 0), *wxWHITE);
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
