#pragma once

#include <string>

namespace mdl {

// A role the server offers (`role` element or an item of the `roles` list). Plain value.
struct RoleInfo {
    std::wstring id;
    bool isDefault = false;
    std::wstring name;
};

}  // namespace mdl
