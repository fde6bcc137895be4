#pragma once

#include <string>

namespace lumbrix {

// Replaces every "%1%" in `text` with `argument`; every other "%" stays as it is, so no text
// received from the program can make formatting fail.
std::wstring FormatText(const std::wstring& text, const std::wstring& argument);

}  // namespace lumbrix
