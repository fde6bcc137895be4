#pragma once

#include <optional>

namespace mdl {

// The getter rule of the body records' optional members: a present value is copied into `out`
// and the result is true; an absent one leaves `out` alone and the result is false.
template <class T>
bool GetOptional(const std::optional<T>& member, T& out) {
    if (!member) return false;
    out = *member;
    return true;
}

}  // namespace mdl
