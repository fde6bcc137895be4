#include "barlisting.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"

namespace mailhost {

namespace {

template <typename Object>
std::string Fields(const Object& object,
                   std::initializer_list<std::pair<const char*, const wchar_t*>> names) {
    std::string out;
    for (const auto& [key, name] : names) {
        out += orlisk::JsonQuote(key) + ":" +
               orlisk::JsonQuote(orlisk::ToNarrowString(object.Property(name))) + ",";
    }
    return out;
}

std::string ControlJson(const BarControl& control) {
    std::string out = "{\"type\":" + std::to_string(control.Type()) + ",";
    out += Fields(control, {{"caption", L"Caption"},
                            {"tag", L"Tag"},
                            {"style", L"Style"},
                            {"tooltip", L"TooltipText"},
                            {"visible", L"Visible"},
                            {"enabled", L"Enabled"}});
    out += "\"picture\":" + orlisk::JsonQuote(PictureDigest(control.Picture())) + ",";
    out += "\"mask\":" + orlisk::JsonQuote(PictureDigest(control.Mask())) + ",\"controls\":[";
    const char* separator = "";
    for (const auto& child : control.Children()) {
        out += separator + ControlJson(*child.Get());
        separator = ",";
    }
    return out + "]}";
}

}  // namespace

std::string PictureDigest(com::IPicture* picture) {
    int width = 0, height = 0;
    const std::uint32_t* pixels = nullptr;
    if (!picture || com::Failed(picture->GetSize(&width, &height)) ||
        com::Failed(picture->GetPixels(&pixels))) {
        return "";
    }
    std::uint64_t digest = 0xCBF29CE484222325ull;
    for (int i = 0; i < width * height; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            digest ^= (pixels[i] >> shift) & 0xFF;
            digest *= 0x100000001B3ull;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d:%016llx", width, height,
                  static_cast<unsigned long long>(digest));
    return text;
}

std::string ListBars(const WindowBars& bars) {
    std::string out = "[";
    const char* barSeparator = "";
    for (const auto& bar : bars.Bars()) {
        out += barSeparator;
        barSeparator = ",";
        out += "{" + Fields(*bar.Get(), {{"name", L"Name"},
                                         {"position", L"Position"},
                                         {"rowIndex", L"RowIndex"},
                                         {"top", L"Top"},
                                         {"left", L"Left"},
                                         {"visible", L"Visible"},
                                         {"protection", L"Protection"}});
        out += "\"controls\":[";
        const char* separator = "";
        for (const auto& control : bar->Controls()) {
            out += separator + ControlJson(*control.Get());
            separator = ",";
        }
        out += "]}";
    }
    return out + "]";
}

}  // namespace mailhost
