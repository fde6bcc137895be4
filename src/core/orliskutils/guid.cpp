/*
 * Converts identifiers between 16 bytes and their 36-character text, with both directions sharing
 * one test for the dash positions.
 */
#include "orliskutils/guid.h"

#include <stdexcept>

namespace orlisk {

namespace {

constexpr std::size_t kTextLength = 36;

bool IsDashPosition(std::size_t pos) { return pos == 8 || pos == 13 || pos == 18 || pos == 23; }

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

[[noreturn]] void Fail() { throw std::runtime_error("Can't GuidFromString"); }

}  // namespace

std::wstring Guid::ToString() const {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // The text length so far is the position of the next character: after four bytes it is 8,
        // so a dash goes in first. Dashes never split a byte.
        if (IsDashPosition(text.size())) text.push_back(L'-');
        text.push_back(kHex[bytes_[i] >> 4]);
        text.push_back(kHex[bytes_[i] & 0x0F]);
    }
    return text;
}

Guid GuidFromString(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L'{' || c == L'}'; });
    if (text.size() != kTextLength) Fail();
    Guid::Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (IsDashPosition(pos)) {
            if (text[pos] != L'-') Fail();
            continue;
        }
        const int value = HexValue(text[pos]);
        if (value < 0) Fail();
        // The first digit of a pair is moved up when the second arrives: "4f" makes the byte 0x04,
        // then 0x4F. The length check leaves exactly 32 digits, so the index stays within the 16
        // bytes.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    return Guid(bytes);
}

}  // namespace orlisk
