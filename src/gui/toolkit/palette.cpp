#include "toolkit/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <gtk/gtk.h>
#include <wx/settings.h>

#include "toolkit/guiservices.h"

namespace gui {

namespace {

double ChannelToLinear(unsigned char channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const wxColour& colour) {
    return 0.2126 * ChannelToLinear(colour.Red()) + 0.7152 * ChannelToLinear(colour.Green()) +
           0.0722 * ChannelToLinear(colour.Blue());
}

// The colours the branding pictures are drawn in: white on the brand's blue.
const wxColour kDrawnBand(0, 114, 188);
const wxColour kDrawnBandInk(255, 255, 255);

// A copy of `image` in which each pixel takes the colour `recolour` gives for its colour and index.
template <class Recolour>
wxImage Recoloured(const wxImage& image, Recolour recolour) {
    wxImage copy = image.Copy();
    unsigned char* rgb = copy.GetData();
    const int pixels = copy.GetWidth() * copy.GetHeight();
    for (int i = 0; i < pixels; ++i) {
        unsigned char* pixel = rgb + 3 * i;
        const wxColour colour = recolour(wxColour(pixel[0], pixel[1], pixel[2]), i);
        pixel[0] = colour.Red();
        pixel[1] = colour.Green();
        pixel[2] = colour.Blue();
    }
    return copy;
}

unsigned char ClampChannel(int value) {
    return static_cast<unsigned char>(std::clamp(value, 0, 255));
}

wxColour MixColours(const wxColour& from, const wxColour& to, double share) {
    const auto channel = [share](unsigned char a, unsigned char b) {
        return ClampChannel(static_cast<int>(std::lround(a + (b - a) * share)));
    };
    return wxColour(channel(from.Red(), to.Red()), channel(from.Green(), to.Green()),
                    channel(from.Blue(), to.Blue()));
}

// GTK_THEME overrides the desktop's setting, as GTK itself reads it ("Name:variant").
std::string DesktopThemeName() {
    if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr && *forced != '\0')
        return forced;
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    std::string theme = name != nullptr ? name : "";
    g_free(name);
    return theme;
}

}  // namespace

Palette Palette::Current() {
    return Palette(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW),
                   wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT),
                   DesktopThemeName().find("HighContrast") != std::string::npos);
}

Palette::Palette(const wxColour& window, const wxColour& text, bool highContrast)
    : window_(window), text_(text), highContrast_(highContrast) {}

bool Palette::IsDark() const { return RelativeLuminance(window_) < RelativeLuminance(text_); }

wxColour Palette::Shade(const wxColour& skin) const {
    if (highContrast_) return window_;
    if (KeepsSkin()) return skin;
    // The skin's tint is its distance from white; a dark theme takes it off its own window.
    return wxColour(ClampChannel(window_.Red() - (255 - skin.Red())),
                    ClampChannel(window_.Green() - (255 - skin.Green())),
                    ClampChannel(window_.Blue() - (255 - skin.Blue())));
}

wxColour Palette::Surface(const std::wstring& key, const wxColour& lightDefault) const {
    if (highContrast_) return window_;
    return Shade(GetAppColour(key, lightDefault));
}

wxImage Palette::Shaded(const wxImage& image) const {
    if (KeepsSkin() || !image.IsOk()) return image;
    return Recoloured(image, [this](const wxColour& colour, int) { return Shade(colour); });
}

wxColour Palette::Ink(const std::wstring& key, const wxColour& lightDefault,
                      const wxColour& background) const {
    return InkOf(GetAppColour(key, lightDefault), background);
}

wxColour Palette::InkOf(const wxColour& skin, const wxColour& background) const {
    if (highContrast_) return Readable(text_, background);
    if (!IsDark()) return Readable(skin, background);
    // The same hue at the mirrored lightness: a grey detail on white stays a grey detail on dark.
    const int lightness = (std::max({skin.Red(), skin.Green(), skin.Blue()}) +
                           std::min({skin.Red(), skin.Green(), skin.Blue()})) /
                          2;
    const int shift = 255 - 2 * lightness;
    return Readable(wxColour(ClampChannel(skin.Red() + shift), ClampChannel(skin.Green() + shift),
                             ClampChannel(skin.Blue() + shift)),
                    background);
}

wxImage Palette::Inked(const wxImage& picture, const wxColour& background) const {
    if (!picture.IsOk() || !picture.HasAlpha()) return picture;
    const unsigned char* alpha = picture.GetAlpha();
    // A picture holds few inks and many pixels of each.
    std::map<unsigned long, wxColour> inks;
    return Recoloured(picture, [&](const wxColour& drawn, int i) {
        if (alpha[i] == 0) return drawn;
        auto ink = inks.find(drawn.GetRGB());
        if (ink == inks.end()) ink = inks.emplace(drawn.GetRGB(), InkOf(drawn, background)).first;
        return ink->second;
    });
}

wxColour Palette::Band() const {
    // A high-contrast theme has no coloured bands: its window, set off by the band's edges.
    if (highContrast_) return window_;
    return GetAppColour(L"branding-main", kDrawnBand);
}

wxColour Palette::BandText(const std::wstring& key) const {
    if (highContrast_) return text_;
    return Readable(GetAppColour(key, *wxWHITE), Band());
}

wxImage Palette::Banded(const wxImage& picture) const {
    const wxColour band = Band();
    const wxColour ink = BandText(L"branding-text");
    if (!picture.IsOk() || (band == kDrawnBand && ink == kDrawnBandInk)) return picture;
    // Each pixel's place between the drawn band and its ink (anti-aliased edges lie between)
    // becomes the same place between this theme's band and ink.
    const double span[] = {double(kDrawnBandInk.Red() - kDrawnBand.Red()),
                           double(kDrawnBandInk.Green() - kDrawnBand.Green()),
                           double(kDrawnBandInk.Blue() - kDrawnBand.Blue())};
    const double length = span[0] * span[0] + span[1] * span[1] + span[2] * span[2];
    return Recoloured(picture, [&](const wxColour& drawn, int) {
        const double along = ((drawn.Red() - kDrawnBand.Red()) * span[0] +
                              (drawn.Green() - kDrawnBand.Green()) * span[1] +
                              (drawn.Blue() - kDrawnBand.Blue()) * span[2]) /
                             length;
        return MixColours(band, ink, std::clamp(along, 0.0, 1.0));
    });
}

wxColour Palette::Mark(const wxColour& wanted, const wxColour& background) const {
    if (highContrast_) return Readable(text_, background, kMinMarkContrast);
    return Readable(wanted, background, kMinMarkContrast);
}

wxImage Palette::Marked(const wxImage& picture, const wxImage& unmarked, const wxColour& drawn,
                        const wxColour& background) const {
    const wxColour mark = Mark(drawn, background);
    if (!picture.IsOk() || mark == drawn) return picture;
    // Where the unmarked picture shows something (a face drawn in the mark's colour), the mark
    // is not.
    const bool comparable =
        unmarked.IsOk() && unmarked.HasAlpha() && unmarked.GetSize() == picture.GetSize();
    constexpr unsigned char kClear = 32;
    // A pixel the mark only partly covers keeps its colour but for rounding.
    constexpr int kRounding = 12;
    const auto near = [](unsigned char a, unsigned char b) { return std::abs(a - b) <= kRounding; };
    return Recoloured(picture, [&](const wxColour& shown, int i) {
        if (!near(shown.Red(), drawn.Red()) || !near(shown.Green(), drawn.Green()) ||
            !near(shown.Blue(), drawn.Blue()) || (comparable && unmarked.GetAlpha()[i] > kClear))
            return shown;
        return mark;
    });
}

double Palette::Contrast(const wxColour& a, const wxColour& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour Palette::Readable(const wxColour& wanted, const wxColour& background, double least) {
    const wxColour extreme =
        Contrast(*wxBLACK, background) >= Contrast(*wxWHITE, background) ? *wxBLACK : *wxWHITE;
    constexpr int kSteps = 20;
    for (int step = 0; step < kSteps; ++step) {
        const wxColour tried = MixColours(wanted, extreme, static_cast<double>(step) / kSteps);
        if (Contrast(tried, background) >= least) return tried;
    }
    return extreme;
}

}  // namespace gui
