/*
 * Converts between bytes and base64 text, both ways through one alphabet: the encoder indexes it
 * directly, the decoder uses a reverse table built from it at compile time.
 */
#include "orliskutils/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orlisk {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, or -1.
constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecodeTable = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t pos = 0; pos < bytes.size(); pos += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - pos);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group <<= 8;
            if (i < count) group |= static_cast<unsigned char>(bytes[pos + i]);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // A group of count bytes fills count + 1 characters and the rest is padding: "Ma" is
            // 0x4D6100, giving the indices 19, 22 and 4, so "TWE=".
            out.push_back(i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=');
        }
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (unsigned char c : text) {
        if (c == '=') break;
        const int value = kDecodeTable[c];
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        // At most six bits wait between characters, so each one completes no more than one byte.
        // For "TWE=", W brings 12 bits and yields "M", E brings 10 and yields "a", and the last
        // two are dropped. Older bits shift out of the top harmlessly.
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return out;
}

}  // namespace orlisk
