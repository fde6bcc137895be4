#pragma once

#include <string>

#include "sipstack/message/nameaddr.h"

namespace mdl {

// One Diversion header value (RFC 5806) with readers for its parameters, used by the call
// code on each Diversion of an incoming INVITE. A value type.
class DiversionHeader : public sip::NameAddr {
public:
    DiversionHeader() = default;
    explicit DiversionHeader(const sip::NameAddr& value) : sip::NameAddr(value) {}

    // The "counter" / "limit" parameter as a number; 0 when absent or empty.
    int GetCounter() const;
    int GetLimit() const;
    // The parameter's text; empty when absent.
    std::string GetPrivacy() const;
    std::string GetReason() const;
    std::string GetScreen() const;
};

}  // namespace mdl
