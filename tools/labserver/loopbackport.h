#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace labserver {

// 127.0.0.1:`port` as a socket address (port 0: the system picks one on bind).
sockaddr_in LoopbackSocketAddress(std::uint16_t port);

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool AcceptsOnLoopback(std::uint16_t port);

}  // namespace labserver
