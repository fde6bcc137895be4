#pragma once

#include <string>
#include <string_view>

// %HH escaping of URI components (RFC 3261 25.1, RFC 3986 2.1).
namespace sip::urltext {

// Whether every '%' starts a two-hex-digit escape.
bool HasValidEscapes(std::string_view text);
// Resolves %HH escapes; a malformed escape is kept as written.
std::string Unescape(std::string_view text);
// Escapes every byte for which `allowed` is false.
std::string Escape(std::string_view text, bool (*allowed)(char));

}  // namespace sip::urltext
