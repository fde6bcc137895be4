#include "support/screenpicture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/runcommand.h"
#include "support/tempdir.h"

// Last: the X headers define macros (None, Status) that the headers above use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testsupport {

namespace {

// How far a screen pixel's channel may stray from the picture's (the toolkit's colour handling).
constexpr int kTolerance = 12;

struct Raster {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string bytes;

    const unsigned char* At(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(bytes.data()) +
               (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `image` as raw 8-bit pixels through ImageMagick, RGB or RGBA by `channels`.
Raster Decode(const std::vector<std::string>& produce, const std::filesystem::path& raw,
              int channels) {
    Raster raster;
    raster.channels = channels;
    const auto made = RunCommand(produce);
    EXPECT_TRUE(made.Succeeded()) << produce.front() << ": " << made.errors;
    std::istringstream size(made.output);
    size >> raster.width >> raster.height;
    raster.bytes = ReadBytes(raw);
    if (raster.bytes.size() != static_cast<std::size_t>(raster.width) * raster.height * channels) {
        ADD_FAILURE() << "unexpected raw size " << raster.bytes.size() << " for " << raster.width
                      << "x" << raster.height;
        raster.width = raster.height = 0;
    }
    return raster;
}

bool MatchesAt(const Raster& screen, const Raster& picture, int left, int top) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* wanted = picture.At(x, y);
            if (wanted[3] != 255) continue;
            const unsigned char* seen = screen.At(left + x, top + y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(wanted[c]) - int(seen[c])) > kTolerance) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<ScreenPoint> FindOnScreen(const std::filesystem::path& picture) {
    TempDir dir;
    const auto screenRaw = dir.Path() / "screen.rgb";
    const auto pictureRaw = dir.Path() / "picture.rgba";
    const Raster screen = Decode({"sh", "-c",
                                  "import -window root -depth 8 rgb:" + screenRaw.string() +
                                      " && xdpyinfo | awk '/dimensions:/ {sub(\"x\", \" \", $2); "
                                      "print $2}'"},
                                 screenRaw, 3);
    const Raster wanted = Decode({"/usr/bin/convert", picture.string(), "-depth", "8", "-print",
                                  "%w %h", "rgba:" + pictureRaw.string()},
                                 pictureRaw, 4);
    std::vector<ScreenPoint> found;
    if (screen.width == 0 || wanted.width == 0) return found;
    for (int top = 0; top + wanted.height <= screen.height; ++top) {
        for (int left = 0; left + wanted.width <= screen.width; ++left) {
            if (MatchesAt(screen, wanted, left, top))
                found.push_back({left + wanted.width / 2, top + wanted.height / 2});
        }
    }
    return found;
}

void PointAt(ScreenPoint at) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

void ClickAt(ScreenPoint at) {
    PointAt(at);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace testsupport
