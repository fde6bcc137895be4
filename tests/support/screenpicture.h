#pragma once

#include <filesystem>
#include <vector>

namespace testsupport {

// A point on the test's X display (Xvfb), in screen pixels.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The centres of the places where `picture` (a PNG, such as a button's image) shows on the
// screen now, top to bottom and left to right: found as a person finds it, by its look. Only the
// picture's opaque pixels are compared, so it is found on any background.
std::vector<ScreenPoint> FindOnScreen(const std::filesystem::path& picture);

// Moves the pointer to `at`, as a person does before a click or to see what a place offers.
void PointAt(ScreenPoint at);
// Moves the pointer to `at` and clicks the left button there.
void ClickAt(ScreenPoint at);

}  // namespace testsupport
