#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// A challenge or credentials value (WWW-Authenticate, Proxy-Authenticate, Authorization,
// Proxy-Authorization, Authentication-Info): a scheme and comma-separated auth parameters
// (RFC 3261 25.1, RFC 7616). Authentication-Info has no scheme. A value type.
class Auth : public Parameters {
public:
    Auth() = default;
    explicit Auth(std::string_view text) { parse(text); }

    std::string& scheme() { return mScheme; }
    const std::string& scheme() const { return mScheme; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::string mScheme;
};

}  // namespace sip
