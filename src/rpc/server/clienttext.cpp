/*
 * Cuts the text before escaping it, so the limit counts input bytes: 256 bytes that all need
 * escaping still give 4 * 256 + 3 = 1027 characters.
 */
#include "rpc/server/clienttext.h"

namespace api {

std::string ClientText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const bool cut = text.size() > kMaxLoggedClientText;
    if (cut) text = text.substr(0, kMaxLoggedClientText);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        // Unsigned, because a negative char would index kHex out of range; a line feed, 0x0a,
        // takes kHex[0] and kHex[10] and becomes \x0a.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
    }
    if (cut) out += "...";
    return out;
}

}  // namespace api
