#pragma once

#include <cstdint>

namespace testsupport {

enum class PortKind { Tcp, Udp };

// A loopback port that was free a moment ago: the system picks it, the socket closes, and the
// caller binds it. Tests never use fixed ports.
std::uint16_t FreeLoopbackPort(PortKind kind = PortKind::Tcp);

// The first of `count` neighbouring ports free for TCP and UDP, for peers that bind beside the
// port they are given (baresip listens for TLS on its SIP port + 1; SIPp's RTP echo takes its
// media port + 2).
std::uint16_t FreeLoopbackPortRun(int count);
inline std::uint16_t FreeLoopbackPortPair() { return FreeLoopbackPortRun(2); }

}  // namespace testsupport
