#pragma once

#include <string>

namespace mdl {

// A directory field the server names (`field` element); the label is the id when the server
// gave none. Plain value.
struct FieldInfo {
    std::wstring id;
    std::wstring label;
};

}  // namespace mdl
