/*
 * Checks every character before converting, so a single bad one refuses the whole text.
 */
#include "engine/messaging/messagetext.h"

#include <algorithm>

#include "orliskutils/textconversion.h"

namespace mdl {

std::optional<std::string> EncodeMessageText(std::wstring_view text) {
    const auto unencodable = [](wchar_t c) {
        const auto code = static_cast<std::uint32_t>(c);
        // The bounds are inclusive: 0xDFFF is refused, while 0xE000 and 0x10FFFF pass.
        return (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF;
    };
    if (text.empty() || std::any_of(text.begin(), text.end(), unencodable)) {
        return std::nullopt;
    }
    return orlisk::ToNarrowString(text);
}

}  // namespace mdl
