#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include <thrift/transport/TSocket.h>

#include "platform/iconnectionplace.h"

namespace mdl::network {
class ConnectionSlots;
}

namespace api {

// An accepted client connection of the engine's RPC server. Until its client has completed
// start, every receive ends at one deadline counted from acceptance, however the client spaces
// its bytes; the connection holds a place among the server's slots from admission until it
// closes. Reads and start on the connection's thread; cutOff from the accepting thread.
class ClientSocket : public apache::thrift::transport::TSocket,
                     public mdl::network::IConnectionPlace {
public:
    ClientSocket(THRIFT_SOCKET socket, std::shared_ptr<THRIFT_SOCKET> interruptListener,
                 std::shared_ptr<mdl::network::ConnectionSlots> slots,
                 std::chrono::milliseconds startTimeout);
    ~ClientSocket() override;
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    uint32_t read(uint8_t* buf, uint32_t len) override;
    void close() override;

    const mdl::network::PeerProcess& peer() const override { return peer_; }
    // The client completed start: it may stay idle from now on.
    void markStarted();
    bool started() const { return started_; }
    // Started, or its time to start has not run out.
    bool mayContinue() const;
    // The descriptor stays open until the connection's thread closes it.
    void cutOff() override;

private:
    std::shared_ptr<mdl::network::ConnectionSlots> slots_;
    const mdl::network::PeerProcess peer_;
    const std::chrono::steady_clock::time_point startDeadline_;
    std::atomic<bool> started_{false};
};

}  // namespace api
