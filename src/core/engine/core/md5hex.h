#pragma once

#include <string>
#include <string_view>

namespace mdl {

// The 16-byte MD5 digest (RFC 1321) of the bytes. For digest credentials and cache keys the
// server defines this way; not for anything that needs a secure hash.
std::string Md5Digest(std::string_view bytes);
// The same over the text's bytes, one byte per character (its low 8 bits).
std::string Md5Digest(std::wstring_view text);
// Each byte as two lower-case hexadecimal digits, no separators.
std::wstring ToHexString(std::string_view bytes);
// ToHexString(Md5Digest(text)).
std::wstring Md5Hex(std::wstring_view text);

}  // namespace mdl
