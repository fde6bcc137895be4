#pragma once

#include <string>

namespace mdl {

// The warning shown before emergency calls (`emergency-warning` element): on, with an empty text,
// unless the server says otherwise. Plain value.
struct EmergencyWarningInfo {
    bool enabled = true;
    std::wstring text;
};

}  // namespace mdl
