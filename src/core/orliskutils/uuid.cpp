/*
 * Builds a UUID from 16 random bytes, overwrites the bits that mark its kind, and writes it out as
 * hexadecimal text.
 */
#include "orliskutils/uuid.h"

#include <array>

#include "orliskutils/securerandom.h"

namespace mdl {

std::wstring GenerateUuid() {
    std::array<unsigned char, 16> b{};
    orlisk::SecureRandomBytes(b.data(), b.size());
    // The low four bits stay random: 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // RFC 4122 4.4: version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10xx
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before these bytes give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back(L'-');
        text.push_back(kHex[b[i] >> 4]);
        text.push_back(kHex[b[i] & 0x0F]);
    }
    return text;
}

}  // namespace mdl
