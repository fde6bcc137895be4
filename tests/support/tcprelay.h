#pragma once

#include <cstdint>
#include <thread>

namespace testsupport {

// A TCP relay on loopback that keeps its clients' connections while the server behind it
// restarts, as an edge proxy does: each client connection gets one of its own to the server's
// `serverPort`. When the server closes that one, the client's stays open, and the client's next
// bytes go out over a new one (held, and the connection tried again every 100 ms, while the
// server is not listening). A client closing its connection closes its server side. Bytes pass
// unchanged both ways. Runs on a thread of its own until destroyed; throws std::runtime_error
// when it cannot listen.
class TcpRelay {
public:
    explicit TcpRelay(std::uint16_t serverPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // The loopback port clients connect to.
    std::uint16_t Port() const { return port_; }

private:
    void Run();

    std::uint16_t serverPort_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    // Written to once to end the thread.
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace testsupport
