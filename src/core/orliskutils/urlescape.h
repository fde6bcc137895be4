#pragma once

#include <string>
#include <string_view>

// Percent-escaping of URL components (RFC 3986 section 2.1). Every value taken from data and put
// into a URL goes through UrlEscape first.
namespace orlisk {

// The text is narrowed (to UTF-8 when `utf8` is set, else byte-wise to the low 8 bits of each
// character); the unreserved characters A-Z a-z 0-9 "-" "." "_" "~" (RFC 3986 section 2.3) stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::wstring UrlEscape(std::wstring_view text, bool utf8);

// The reverse: "%" followed by two hexadecimal digits (either case) becomes that byte, everything
// else, a "+" and a "%" without two hexadecimal digits after it included, stays. The bytes are
// read as UTF-8 when `utf8` is set (bytes that start no valid sequence are dropped), else one
// character per byte.
std::wstring UrlUnescape(std::wstring_view text, bool utf8);

}  // namespace orlisk
