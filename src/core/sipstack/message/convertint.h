#pragma once

#include <string_view>

namespace sip {

// Reads an integer the lenient way SIP values need: optional leading white space and sign,
// then the leading digits; 0 when there are none. Values beyond int are clamped to its range.
int convertInt(std::string_view text);

}  // namespace sip
