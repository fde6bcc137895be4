#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sip {

// One SDES crypto attribute value (RFC 4568 9.1): "tag suite key-params [session-params]",
// e.g. "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4".
// A value type.
class SdpCrypto {
public:
    SdpCrypto() = default;
    explicit SdpCrypto(std::string_view text) { parse(text); }

    unsigned& tag() { return mTag; }
    unsigned tag() const { return mTag; }
    std::string& suite() { return mSuite; }
    const std::string& suite() const { return mSuite; }
    // "method:info" entries, separated by ';' on the wire.
    std::vector<std::string>& keyParams() { return mKeyParams; }
    const std::vector<std::string>& keyParams() const { return mKeyParams; }
    std::vector<std::string>& sessionParams() { return mSessionParams; }
    const std::vector<std::string>& sessionParams() const { return mSessionParams; }

    // The key and salt of the first "inline:" key parameter (base64 text, before any '|').
    std::string inlineKey() const;

    void parse(std::string_view text);
    std::string encode() const;

private:
    unsigned mTag = 1;
    std::string mSuite;
    std::vector<std::string> mKeyParams;
    std::vector<std::string> mSessionParams;
};

}  // namespace sip
