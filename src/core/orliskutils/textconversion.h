#pragma once

#include <string>
#include <string_view>

// Conversions between wide text (UTF-32 code points in std::wstring) and narrow text. The UTF-8
// pair is for user text that travels to the network, the SIP stack or files; the byte-wise pair
// is for byte strings carried in wide strings (base64, protected data) and ASCII protocol text.
// The two pairs are not interchangeable.
namespace orlisk {

// Each byte becomes the character with that code (0-255).
std::wstring ToWideString(std::string_view narrow);

// Each character becomes its low 8 bits.
std::string WideToNarrow(std::wstring_view wide);

// UTF-8 decoding. A byte that does not start a valid sequence (a stray continuation byte, an
// overlong or truncated form, a surrogate, a value past U+10FFFF) is skipped, and so is NUL.
std::wstring Utf8ToWideString(std::string_view utf8);
// The same decoding, appended to `wide`.
void AppendUtf8(std::wstring& wide, std::string_view utf8);

// UTF-8 encoding of every code point. A character that is no Unicode scalar value (a lone
// surrogate, a value past U+10FFFF) becomes U+FFFD.
std::string ToNarrowString(std::wstring_view wide);

}  // namespace orlisk
