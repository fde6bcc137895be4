/*
 * Converts between wide and narrow text in two ways: byte for byte, and through UTF-8. Decoding
 * runs through AppendUtf8, which copies ASCII directly and hands the rest to DecodeOne. The two
 * directions treat bad input differently: decoding drops it, while encoding puts a replacement
 * character in its place.
 */
#include "orliskutils/textconversion.h"

#include <cstdint>

namespace orlisk {

std::wstring ToWideString(std::string_view narrow) {
    std::wstring wide;
    wide.reserve(narrow.size());
    // The unsigned loop variable prevents sign extension: byte 0xE9 becomes character 0xE9, not a
    // negative value. WideToNarrow then gives the same byte back.
    for (unsigned char c : narrow) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

std::string WideToNarrow(std::wstring_view wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (wchar_t c : wide)
        narrow.push_back(static_cast<char>(static_cast<std::uint32_t>(c) & 0xFF));
    return narrow;
}

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the sequence at `pos`; returns its length, or 0 when the byte there starts no valid
// sequence. RFC 3629 section 3: at most four bytes, no overlong forms, no surrogates.
std::size_t DecodeOne(std::string_view in, std::size_t pos, char32_t& value) {
    const auto lead = static_cast<unsigned char>(in[pos]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // The caller keeps `pos` inside the text, so the subtraction cannot wrap, and a sequence cut
    // off by the end is refused before its missing bytes are read.
    if (in.size() - pos < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(in[pos + i]);
        if (!IsContinuation(c)) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (c & 0x3F);
    }
    // The minimum for the length catches overlong forms: C0 80 decodes to 0, below 0x80, and is
    // refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

void AppendUtf8(std::wstring& wide, std::string_view utf8) {
    const std::size_t start = wide.size();
    // Every character written uses up at least one byte, so this size is enough for writing
    // through the pointer; the last resize cuts off what was not used.
    wide.resize(start + utf8.size());
    wchar_t* out = wide.data() + start;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Most text of the protocols is ASCII: it needs no decoding.
        const auto c = static_cast<unsigned char>(utf8[pos]);
        // One comparison covers 1 to 0x7F: for NUL the unsigned subtraction wraps to a huge value,
        // so it takes the slower path and is dropped there.
        if (c - 1u < 0x7Fu) {
            *out++ = static_cast<wchar_t>(c);
            ++pos;
            continue;
        }
        char32_t value = 0;
        const std::size_t length = DecodeOne(utf8, pos, value);
        if (length == 0 || value == 0) {
            // Only one byte is skipped, so valid text after a broken sequence survives: E2 82 41
            // still gives "A".
            ++pos;
            continue;
        }
        *out++ = static_cast<wchar_t>(value);
        pos += length;
    }
    wide.resize(static_cast<std::size_t>(out - wide.data()));
}

std::wstring Utf8ToWideString(std::string_view utf8) {
    std::wstring wide;
    AppendUtf8(wide, utf8);
    return wide;
}

std::string ToNarrowString(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t c : wide) {
        auto cp = static_cast<std::uint32_t>(c);
        // The replacement happens before the length is chosen, so U+FFFD is encoded by the
        // three-byte branch like any other character.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace orlisk
