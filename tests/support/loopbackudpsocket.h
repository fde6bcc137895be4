#pragma once

#include <cstdint>

namespace testsupport {

// A UDP socket bound to a port of 127.0.0.1 the system chose, held (not closed and picked again,
// as FreeLoopbackPort is) for as long as the object lives: a peer's media port in tests.
// Throws std::runtime_error when no socket can be bound.
class LoopbackUdpSocket {
public:
    LoopbackUdpSocket();
    ~LoopbackUdpSocket();
    LoopbackUdpSocket(const LoopbackUdpSocket&) = delete;
    LoopbackUdpSocket& operator=(const LoopbackUdpSocket&) = delete;

    int Fd() const { return fd_; }
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace testsupport
