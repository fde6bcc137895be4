#pragma once

#include <cstdint>
#include <string>

namespace mdl {

// Decimal text of a number, with a leading "-" for negatives.
inline std::wstring IntToWString(std::int32_t value) { return std::to_wstring(value); }
inline std::wstring Int64ToWString(std::int64_t value) { return std::to_wstring(value); }

}  // namespace mdl
