#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

namespace com {

// Class, interface and library identifiers of the contract.
using GUID = boost::uuids::uuid;

namespace guiddetail {

[[noreturn]] void ThrowNotAGuid(std::string_view text);

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace guiddetail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, either case); throws
// std::invalid_argument for any other text. Evaluated while compiling for the interfaces'
// literal identifiers, so a program start builds none of them and a malformed one does not build.
constexpr GUID GuidFromString(std::string_view text) {
    std::string_view inner = text;
    if (inner.size() == 38 && inner.front() == '{' && inner.back() == '}')
        inner = inner.substr(1, 36);
    if (inner.size() != 36) guiddetail::ThrowNotAGuid(text);
    GUID guid{};
    std::size_t octet = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (inner[i] != '-') guiddetail::ThrowNotAGuid(text);
            continue;
        }
        const int high = guiddetail::HexValue(inner[i]);
        const int low = guiddetail::HexValue(inner[i + 1]);
        if (high < 0 || low < 0) guiddetail::ThrowNotAGuid(text);
        guid.data[octet++] = static_cast<std::uint8_t>(high * 16 + low);
        ++i;
    }
    return guid;
}

// Upper case in braces, the form the registry keys use.
std::string GuidToString(const GUID& guid);

}  // namespace com
