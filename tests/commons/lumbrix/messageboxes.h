#pragma once

#include <string>
#include <vector>

namespace lumbrixtest {

// A message box the add-in showed through the test program's stand-in for the desktop's.
struct Shown {
    std::wstring text, caption;
    bool operator==(const Shown&) const = default;
};

// The boxes shown since the last call, oldest first.
std::vector<Shown> TakeShown();

}  // namespace lumbrixtest
