#pragma once

#include <string>

#include "sipstack/message/nameaddr.h"

namespace mdl {

// One diversion of an incoming call, from one value of its Diversion header (RFC 5806): who
// diverted it, why, and the value's privacy, screen, counter and limit parameters (empty texts
// and 0 when absent). A value type.
struct DiversionInfo {
    sip::NameAddr divertingParty;
    std::wstring reason;
    std::wstring privacy;
    std::wstring screen;
    int counter = 0;
    int limit = 0;
};

}  // namespace mdl
