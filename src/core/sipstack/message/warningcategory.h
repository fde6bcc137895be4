#pragma once

#include <string>
#include <string_view>

namespace sip {

// One Warning value: a three-digit code, the agent and a quoted text (RFC 3261 20.43).
// A value type.
class WarningCategory {
public:
    WarningCategory() = default;
    explicit WarningCategory(std::string_view text) { parse(text); }

    int& code() { return mCode; }
    int code() const { return mCode; }
    std::string& hostname() { return mHostname; }
    const std::string& hostname() const { return mHostname; }
    std::string& text() { return mText; }
    const std::string& text() const { return mText; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    int mCode = 399;
    std::string mHostname;
    std::string mText;
};

}  // namespace sip
