#pragma once

#include <cstdint>

namespace sip {

// Identifies one transport connection (a flow, RFC 5626) for as long as it is open. The
// transports hand one out with every received message; a request or response sent with a
// non-zero key goes over that connection only. 0 means "no particular connection".
using FlowKey = std::uint64_t;

}  // namespace sip
