#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <thrift/transport/TServerSocket.h>

#include "platform/connectionslots.h"

namespace api {

// The engine RPC server's listening socket: loopback only, its connections ClientSockets placed
// by the server's ConnectionSlots (a connection refused a place is closed at once), each client
// given kStartTimeout from acceptance to complete start, every write to a client bounded by
// kSendTimeout, and an accept failure (out of descriptors) waited out instead of ending the
// server. Used by the server's thread; interrupt from any thread.
class RpcServerSocket : public apache::thrift::transport::TServerSocket {
public:
    static constexpr std::chrono::milliseconds kStartTimeout{2000};
    static constexpr std::chrono::milliseconds kSendTimeout{5000};
    static constexpr std::chrono::milliseconds kAcceptPause{100};
    static constexpr std::size_t kPlaces = 32;

    explicit RpcServerSocket(std::uint16_t port);

    // Binds and listens unless it already does: the server listens before it serves.
    void listen() override;

protected:
    std::shared_ptr<apache::thrift::transport::TTransport> acceptImpl() override;
    std::shared_ptr<apache::thrift::transport::TSocket> createSocket(THRIFT_SOCKET client) override;

private:
    std::shared_ptr<mdl::network::ConnectionSlots> slots_ =
        std::make_shared<mdl::network::ConnectionSlots>(kPlaces);
};

}  // namespace api
