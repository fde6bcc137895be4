#pragma once

#include <string>
#include <string_view>

namespace sip {

// A header value taken as plain text (User-Agent, Server, Subject, SIP-ETag, SIP-If-Match,
// extension headers). A value type.
class StringCategory {
public:
    StringCategory() = default;
    explicit StringCategory(std::string_view text) : mValue(text) {}

    std::string& value() { return mValue; }
    const std::string& value() const { return mValue; }

    void parse(std::string_view text) { mValue = text; }
    void encode(std::string& out) const { out += mValue; }

    bool operator==(const StringCategory& other) const { return mValue == other.mValue; }

private:
    std::string mValue;
};

}  // namespace sip
