#pragma once

#include <string>

#include <wx/colour.h>
#include <wx/image.h>

namespace gui {

// The program's own colours, drawn from the desktop theme so that every text the program
// colours itself stays readable (contrast of at least 4.5:1) in light, dark and high-contrast
// themes. In a light theme the skin's colours ("colours/<key>" of the application settings)
// hold as they are; in a dark theme each surface keeps the skin's tint as a shade of the theme's
// window colour and each text its hue at the mirrored lightness; a high-contrast theme gets the
// theme's own window and text colours only. GUI thread only.
class Palette {
public:
    // The least contrast a text keeps against its background.
    static constexpr double kMinContrast = 4.5;
    // The least contrast a line that tells a state (a current row's frame) keeps against what
    // is behind it: a drawn mark needs less than text to be seen.
    static constexpr double kMinMarkContrast = 3.0;

    // The palette of the theme in use now.
    static Palette Current();
    Palette(const wxColour& window, const wxColour& text, bool highContrast);

    // The background of the program's own panel, row or band `key` whose light-theme colour is
    // `lightDefault` (white-based tints: a row's pink, green, grey).
    wxColour Surface(const std::wstring& key, const wxColour& lightDefault) const;
    // The text colour `key` (light-theme colour `lightDefault`) as shown on `background`.
    wxColour Ink(const std::wstring& key, const wxColour& lightDefault,
                 const wxColour& background) const;
    // `image`, a skin picture drawn for a light window (a photo's frame), in this theme's shades:
    // each pixel shaded as Surface shades a skin colour; its clear parts stay clear.
    wxImage Shaded(const wxImage& image) const;
    // The brand band (headings, the contacts' band) and its text colour `key` (white by default).
    wxColour Band() const;
    wxColour BandText(const std::wstring& key) const;
    // `picture`, drawn for the brand band (white on the brand's blue: the branding strip's logo
    // and texts), in this theme's band and band text; unchanged while they are the drawn ones.
    wxImage Banded(const wxImage& picture) const;
    // `picture`, inks drawn for a light window on a clear ground (a logo with its caption), as
    // this theme shows them on `background`: each pixel's colour as Ink gives a text of it, its
    // coverage kept.
    wxImage Inked(const wxImage& picture, const wxColour& background) const;
    // The theme's window background and text.
    const wxColour& Window() const { return window_; }
    const wxColour& Text() const { return text_; }
    bool IsDark() const;
    bool IsHighContrast() const { return highContrast_; }
    // Whether the skin's light look holds as it is (its images drawn for a light window too).
    bool KeepsSkin() const { return !highContrast_ && !IsDark(); }

    // The contrast ratio of two colours as readability guidelines define it (1 to 21).
    static double Contrast(const wxColour& a, const wxColour& b);
    // `wanted`, moved towards black or white, whichever `background` sets off better, until it
    // reaches `least` (text by default) on `background`.
    static wxColour Readable(const wxColour& wanted, const wxColour& background,
                             double least = kMinContrast);
    // The colour of a mark in the skin's colour `wanted` drawn on `background`: the theme's text
    // in a high-contrast theme, else `wanted` moved until it reaches kMinMarkContrast.
    wxColour Mark(const wxColour& wanted, const wxColour& background) const;
    // `picture` with its mark in the colour Mark gives `drawn` on `background`: a button's focus
    // ring, the pixels drawn in `drawn` (at whatever coverage) where `unmarked`, the same picture
    // without its mark, is clear.
    wxImage Marked(const wxImage& picture, const wxImage& unmarked, const wxColour& drawn,
                   const wxColour& background) const;

private:
    // A skin colour meant for a light window as this theme shows it.
    wxColour Shade(const wxColour& skin) const;
    // A text's skin colour `skin` as this theme shows it on `background`.
    wxColour InkOf(const wxColour& skin, const wxColour& background) const;

    wxColour window_;
    wxColour text_;
    bool highContrast_;
};

}  // namespace gui
