#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// A Call-ID, alone (Call-ID header) or with parameters (Replaces and Join: to-tag, from-tag,
// early-only; RFC 3891, RFC 3911). Call-IDs compare case-sensitively. A value type.
class CallID : public Parameters {
public:
    CallID() = default;
    explicit CallID(std::string_view text);

    std::string& value() { return mValue; }
    const std::string& value() const { return mValue; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

    bool operator==(const CallID& other) const { return mValue == other.mValue; }

private:
    std::string mValue;
};

}  // namespace sip
