#pragma once

#include <string>

namespace mdl {

// A fresh random (version 4) UUID as 36 lower-case characters in 8-4-4-4-12 groups.
std::wstring GenerateUuid();

}  // namespace mdl
