#pragma once

#include <cstdint>
#include <string>

namespace rpctest {

// What `ss` lists as listening on TCP `port` ("127.0.0.1:9000", one address a line).
std::string ListeningAddresses(std::uint16_t port);

// Whether a TCP connection to 127.0.0.1:port is accepted.
bool Accepts(std::uint16_t port);

}  // namespace rpctest
