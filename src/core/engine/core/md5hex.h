#pragma once

#include <string>
#include <string_view>

namespace mdl {

// The MD5 digest (RFC 1321) of the text's bytes, one byte per character (its low 8 bits), as 32
// lower-case hexadecimal digits. For digest credentials the server defines this way; not for
// anything that needs a secure hash.
std::wstring Md5Hex(std::wstring_view text);

}  // namespace mdl
