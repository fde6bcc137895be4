#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mdl {

// The UTF-8 form of a user's text for a message; none when the text is empty or holds a
// character that is no Unicode scalar value (a lone surrogate, a value past U+10FFFF), which
// must be refused rather than sent altered or empty.
std::optional<std::string> EncodeMessageText(std::wstring_view text);

}  // namespace mdl
