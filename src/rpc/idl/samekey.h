#pragma once

#include <string>

namespace rpc {

// Whether `presented` is the non-empty `expected` key, in time that does not depend on where
// they differ.
bool SameKey(const std::string& expected, const std::string& presented);

}  // namespace rpc
