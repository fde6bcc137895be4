/*
 * Escapes text for XML and JSON, and compares, joins, fills in and cleans wide strings. Both XML
 * functions go through EscapeUtf8, which encodes to UTF-8 first and then escapes byte by byte;
 * they differ only in how the double quote comes out. Nothing is kept between calls, so they need
 * no order.
 */
#include "orliskutils/stringutils.h"

#include <cstdio>

#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

std::string EscapeUtf8(std::wstring_view text, bool quotes) {
    const std::string utf8 = ToNarrowString(text);
    std::string out;
    out.reserve(utf8.size());
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 sequence are all 0x80 or
    // above, so none is taken for an ASCII character below.
    for (char c : utf8) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += quotes ? "&quot;" : "\""; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string XmlEscapeUtf8(std::wstring_view text) { return EscapeUtf8(text, false); }

std::string XmlAttributeEscapeUtf8(std::wstring_view text) { return EscapeUtf8(text, true); }

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters; as unsigned, 0xC3 is 195 and is copied.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

bool EqualsNoCase(const wchar_t* a, std::wstring_view b, const std::locale& locale) {
    // Null compares as empty text, so it equals an empty `b`.
    const std::wstring_view left = a != nullptr ? std::wstring_view(a) : std::wstring_view();
    if (left.size() != b.size()) return false;
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (ctype.toupper(left[i]) != ctype.toupper(b[i])) return false;
    }
    return true;
}

std::wstring JoinStrings(const std::vector<std::wstring>& items, std::wstring_view separator) {
    std::wstring out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::wstring FillPlaceholders(std::wstring_view format, const std::vector<std::wstring>& values) {
    std::wstring out;
    out.reserve(format.size());
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != L'%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
            i += 2;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t number = 0;
        // Stopping once the number reaches 1000 keeps it from overflowing: "%12345%" is read up to
        // 1234, the next character is "5" and not "%", so the text stays.
        while (end < format.size() && format[end] >= L'0' && format[end] <= L'9' && number < 1000)
            number = number * 10 + static_cast<std::size_t>(format[end++] - L'0');
        const bool placeholder =
            end > i + 1 && end < format.size() && format[end] == L'%' && number >= 1;
        if (placeholder && number <= values.size()) {
            out += values[number - 1];
            i = end + 1;
        } else {
            // Only the "%" is copied and the scan resumes right after it, so in "%x%1%" the second
            // "%" still opens a placeholder.
            out += format[i++];
        }
    }
    return out;
}

std::wstring NeutraliseBidiControls(std::wstring text) {
    for (wchar_t& c : text) {
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) c = 0x200B;
    }
    return text;
}

}  // namespace orlisk
