#pragma once

#include <string>

namespace mdl {

// A presence activity the server offers (`activity` element or an item of the `activities` list).
// Plain value.
struct ActivityInfo {
    std::wstring id;
    // 1 available, 0 do not disturb; any other value (-1 when the server gave none) means no
    // known availability.
    int availability = -1;
    bool isDefault = false;
    std::wstring name;
};

}  // namespace mdl
