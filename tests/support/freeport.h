#pragma once

#include <cstdint>

namespace testsupport {

enum class PortKind { Tcp, Udp };

// A loopback port that was free a moment ago: the system picks it, the socket closes, and the
// caller binds it. Tests never use fixed ports.
std::uint16_t FreeLoopbackPort(PortKind kind = PortKind::Tcp);

// A port P free for TCP and UDP with P + 1 free too: baresip listens for TLS on its SIP port + 1.
std::uint16_t FreeLoopbackPortPair();

}  // namespace testsupport
