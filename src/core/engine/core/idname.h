#pragma once

#include <string>

namespace mdl::presence {

// A provisioned activity or role: its id and the name the user sees.
struct IdName {
    std::wstring id;
    std::wstring name;

    bool operator==(const IdName&) const = default;
};

}  // namespace mdl::presence
