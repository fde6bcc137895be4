/*
 * Percent-escapes and unescapes URL text by working on bytes: wide text is narrowed, converted
 * byte by byte, then widened again. The `utf8` flag picks the narrow form, so both directions need
 * the same flag for text to come back unchanged.
 */
#include "orliskutils/urlescape.h"

#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Value of a hexadecimal digit, or -1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string PercentEscape(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three is the most characters one byte can become: in UTF-8, U+00E4 is C3 A4 and gives
    // "%C3%A4".
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

// One pass, so output is not unescaped again: "%2541" gives "%41", not "A".
std::string PercentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::wstring UrlEscape(std::wstring_view text, bool utf8) {
    const std::string escaped = PercentEscape(utf8 ? ToNarrowString(text) : WideToNarrow(text));
    return ToWideString(escaped);
}

std::wstring UrlUnescape(std::wstring_view text, bool utf8) {
    // Unescaping comes before decoding because one character's bytes may be spread over several
    // escapes.
    if (utf8) return Utf8ToWideString(PercentUnescape(ToNarrowString(text)));
    return ToWideString(PercentUnescape(WideToNarrow(text)));
}

}  // namespace orlisk
