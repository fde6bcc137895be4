#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// A 32-bit unsigned number with optional comment and parameters (Max-Forwards, Content-Length,
// Expires, Min-Expires, Retry-After, Session-Expires with its refresher, Min-SE, RSeq).
// A value beyond 32 bits is a ParseException. A value type.
class UInt32Category : public Parameters {
public:
    UInt32Category() = default;
    explicit UInt32Category(std::uint32_t value) : mValue(value) {}
    explicit UInt32Category(std::string_view text) { parse(text); }

    std::uint32_t& value() { return mValue; }
    std::uint32_t value() const { return mValue; }
    // The "(...)" comment after the number (Retry-After), without parentheses.
    std::string& comment() { return mComment; }
    const std::string& comment() const { return mComment; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::uint32_t mValue = 0;
    std::string mComment;
};

// Expires-like values are numbers with parameters.
using ExpiresCategory = UInt32Category;

}  // namespace sip
