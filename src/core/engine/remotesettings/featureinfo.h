#pragma once

#include <string>

namespace mdl {

// A feature switch (`feature` element). Plain value.
struct FeatureInfo {
    std::wstring name;
    bool enabled = false;
    std::wstring value;
};

}  // namespace mdl
