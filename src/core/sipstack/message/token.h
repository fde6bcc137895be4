#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// A token with parameters (Event, Subscription-State, Allow, Supported, Require, Privacy,
// Content-Disposition, ...). Values compare case-sensitively, as option tags do. A value type.
class Token : public Parameters {
public:
    Token() = default;
    explicit Token(std::string_view text);

    std::string& value() { return mValue; }
    const std::string& value() const { return mValue; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

    bool operator==(const Token& other) const { return mValue == other.mValue; }
    bool operator<(const Token& other) const { return mValue < other.mValue; }

private:
    std::string mValue;
};

// Builds a token from a literal value, e.g. `MakeToken("timer")`.
inline Token MakeToken(std::string_view value) {
    Token t;
    t.value() = value;
    return t;
}

}  // namespace sip
