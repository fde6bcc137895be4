#pragma once

#include <string>

namespace mdl {

// An SRTP crypto suite (RFC 4568 6.2) as the SDP work and the SRTP layer exchange it: the suite
// name and the figures that go with it (key and salt length, tag length, ...). Only the name
// takes part in negotiation. A value type.
struct SRTPCrypto {
    std::string suite;
    int values[6] = {};
};

}  // namespace mdl
