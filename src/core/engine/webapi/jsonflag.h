#pragma once

namespace sdk::rest {

// Pages read every value of the pretty documents as a string, booleans included.
inline const wchar_t* JsonFlag(bool value) { return value ? L"true" : L"false"; }

}  // namespace sdk::rest
