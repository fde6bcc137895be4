#pragma once

#include <array>
#include <string_view>

namespace sip::chars {

// A class of characters tested by one table lookup: the parsers test every character of every
// message against one, where a search of the class's list cost more than the rest of the scan.
class CharSet {
public:
    // The letters and digits when `alphanumeric`, and each of `others`.
    consteval CharSet(bool alphanumeric, std::string_view others) {
        for (int c = 0; c < 256; ++c) {
            mMembers[c] = alphanumeric && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                           (c >= 'A' && c <= 'Z'));
        }
        for (char c : others) mMembers[static_cast<unsigned char>(c)] = true;
    }

    constexpr bool contains(char c) const { return mMembers[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> mMembers{};
};

}  // namespace sip::chars
