#pragma once

#include <string>
#include <string_view>

namespace sip {

// "SIP-Version SP Status-Code SP Reason-Phrase" (RFC 3261 7.2). A value type.
class StatusLine {
public:
    StatusLine() = default;
    explicit StatusLine(std::string_view text) { parse(text); }

    int& statusCode() { return mCode; }
    int statusCode() const { return mCode; }
    int responseCode() const { return mCode; }
    std::string& reason() { return mReason; }
    const std::string& reason() const { return mReason; }
    const std::string& getSipVersion() const { return mVersion; }

    // Strict: version SIP/2.0, a three-digit code from 100 to 699; the reason may be empty.
    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    int mCode = 200;
    std::string mReason;
    std::string mVersion = "SIP/2.0";
};

}  // namespace sip
