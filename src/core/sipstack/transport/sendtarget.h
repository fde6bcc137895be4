#pragma once

#include "sipstack/message/uri.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

// Where the transports send one message: over `flow` when it is non-zero and still open,
// otherwise to `destination`, resolved per RFC 3263 (its transport parameter, port and the
// host's NAPTR/SRV/A/AAAA records). A value type.
struct SendTarget {
    Uri destination;
    FlowKey flow = 0;
};

}  // namespace sip
