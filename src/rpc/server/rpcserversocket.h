#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <thrift/transport/TServerSocket.h>

namespace api {

// The engine RPC server's listening socket: loopback only, and bounded: at most kMaxClients
// live connections (one more is closed at once), each unidentified client given kStartTimeout
// to send its first requests, every write to a client bounded by kSendTimeout, and an accept
// failure (out of descriptors) waited out instead of ending the server. Used by the server's
// thread; interrupt from any thread.
class RpcServerSocket : public apache::thrift::transport::TServerSocket {
public:
    static constexpr int kMaxClients = 32;
    static constexpr std::chrono::milliseconds kStartTimeout{10000};
    static constexpr std::chrono::milliseconds kSendTimeout{5000};
    static constexpr std::chrono::milliseconds kAcceptPause{100};

    explicit RpcServerSocket(std::uint16_t port);

    // The count of live connections, kept by their ClientConnection.
    const std::shared_ptr<std::atomic<int>>& liveConnections() const { return live_; }

    // Binds and listens unless it already does: the server listens before it serves.
    void listen() override;

protected:
    std::shared_ptr<apache::thrift::transport::TTransport> acceptImpl() override;

private:
    std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace api
