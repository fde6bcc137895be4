#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sipstack/message/uri.h"

// Conversions the body readers share for texts taken out of XML documents.
namespace mdl::bodytext {

// `text` without white space (space, tab, line feed, vertical tab, form feed, carriage return)
// at either end.
std::wstring Trim(std::wstring_view text);

// A whole-text decimal integer with an optional sign that fits 32 bits; nothing otherwise (no
// surrounding spaces, no empty text).
std::optional<std::int32_t> ToInt32(std::wstring_view text);

// A URI written in a document. The text goes to the URI parser as UTF-8, so characters beyond
// ASCII can never turn into URI delimiters; throws sip::ParseException when it is no URI.
sip::Uri ToUri(std::wstring_view text);

// The URI as the stack encodes it, as wide text.
std::wstring FromUri(const sip::Uri& uri);

}  // namespace mdl::bodytext
