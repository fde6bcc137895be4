#pragma once

#include <cstddef>
#include <string>

// Checks and clean-ups for addresses and numbers that users type or the server sends. The
// patterns are matched against the whole text; the functions share no state and may run on any
// thread.
namespace orlisk {

// Splits an http or https address into the scheme, the host with its optional port ("host:8443",
// lower-case host names only) and the rest (path and query, possibly empty). Returns false and
// leaves the outputs untouched when the address does not have that form.
bool SplitUrl(const std::wstring& address, std::wstring& scheme, std::wstring& host,
              std::wstring& path);

// True for a lower-case address of the RFC 5322 dot-atom form whose domain has at least one dot.
bool IsValidEmailAddress(const std::wstring& text);

// True when the text, without the characters that cannot be dialled, is a phone number: an
// optional leading "+", "*", "#" or letter, then two to ten runs of digits, "*" and "#".
bool IsValidPhoneNumber(const std::wstring& text);

// The text with only "+", "*", "#", the digits and the letters a-z and A-Z left, in order.
std::wstring StripNonDialCharacters(std::wstring text);

// The most characters a number or address to dial has.
constexpr std::size_t kMaxDialStringLength = 256;

// True when the text can be a number or address to dial: at most kMaxDialStringLength
// characters, no control character (line breaks included) and none of "$`\|{}&", which no number
// or address holds and a shell would act on.
bool IsDialString(const std::wstring& text);

// True when the number type is exactly "internal" or "fnr".
bool IsInternalNumberType(const std::string& numberType);

}  // namespace orlisk
