#pragma once

#include <string>
#include <string_view>

// Standard base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 "+" "/" with "=" padding.
namespace orlisk {

// The base64 of the bytes, padded with "=", without line breaks.
std::string Base64Encode(std::string_view bytes);

// A lenient decoder for stored text: characters outside the alphabet (line breaks, spaces) are
// skipped, the first "=" ends the data, and a final group of two or three characters gives one
// or two bytes (a lone final character gives none). It never fails; damaged text decodes to
// whatever its valid characters make.
std::string Base64Decode(std::string_view text);

}  // namespace orlisk
