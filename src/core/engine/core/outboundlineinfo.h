#pragma once

#include <string>

namespace mdl {

// A line the user may call out on (`line` element). Plain value.
struct OutboundLineInfo {
    std::wstring service;
    std::wstring phoneNumber;
    std::wstring description;
};

}  // namespace mdl
