#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace testsupport {

// 127.0.0.1:`port` as a socket address (port 0: the system picks one on bind).
sockaddr_in LoopbackAddress(std::uint16_t port = 0);

// A UDP socket bound to 127.0.0.1:`port`, which the caller closes; -1 with errno set when the
// port is taken.
int BindLoopbackUdp(std::uint16_t port);

}  // namespace testsupport
