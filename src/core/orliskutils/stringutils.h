#pragma once

#include <locale>
#include <string>
#include <string_view>
#include <vector>

// Small string helpers shared by the engine and the XML writers.
namespace orlisk {

// UTF-8 of the text with "<", ">" and "&" replaced by their entities. Quotes are left alone, so
// the result is for element content only, never for attribute values.
std::string XmlEscapeUtf8(std::wstring_view text);
// The same with '"' as "&quot;" too: for attribute values written in double quotes.
std::string XmlAttributeEscapeUtf8(std::wstring_view text);

// A JSON string literal, quotes included, for UTF-8 `text`: '"', '\\' and control characters
// escaped, everything else (multi-byte sequences too) as it is.
std::string JsonQuote(std::string_view text);

// True when both texts have the same length and are equal character by character after both
// are upper-cased with the locale's ctype facet.
bool EqualsNoCase(const wchar_t* a, std::wstring_view b, const std::locale& locale = std::locale());

// The items with the separator between them; an empty list gives an empty string.
std::wstring JoinStrings(const std::vector<std::wstring>& items, std::wstring_view separator);

// The text with each numbered placeholder "%1%", "%2%" ... replaced by the value of that number,
// in one pass: a value is never read for placeholders itself, so names and reasons from the
// network show as they are. "%%" gives "%"; a placeholder without a value and any other "%"
// stay as they stand.
std::wstring FillPlaceholders(std::wstring_view format, const std::vector<std::wstring>& values);

// Text from outside (a peer's name, message, note) as it may be shown: each bidirectional
// embedding, override and isolate control (U+202A..U+202E, U+2066..U+2069) becomes a zero-width
// space, so the text cannot reverse itself or what is shown after it ("\u202Eexe.live" reads as
// it is stored). The length stays, so positions into the text (search hits) still hold; the
// marks U+200E and U+200F, which reorder nothing, stay.
std::wstring NeutraliseBidiControls(std::wstring text);

}  // namespace orlisk
