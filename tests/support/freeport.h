#pragma once

#include <cstdint>

namespace testsupport {

enum class PortKind { Tcp, Udp };

// A loopback port, free for TCP and UDP a moment ago, from below the system's ephemeral range so
// that no socket bound to port 0 takes it before the caller binds it (of either kind: the kind
// only says what the caller means to bind), and promised to no other test process on the machine
// for a minute. Tests never use fixed ports.
std::uint16_t FreeLoopbackPort(PortKind kind = PortKind::Tcp);

// The first of `count` neighbouring ports free for TCP and UDP, for peers that bind beside the
// port they are given (baresip listens for TLS on its SIP port + 1; SIPp's RTP echo takes its
// media port + 2).
std::uint16_t FreeLoopbackPortRun(int count);
inline std::uint16_t FreeLoopbackPortPair() { return FreeLoopbackPortRun(2); }

}  // namespace testsupport
