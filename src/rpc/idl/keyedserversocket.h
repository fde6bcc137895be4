#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <thrift/transport/TServerSocket.h>

namespace rpc {

// A loopback server socket that admits a connection only once its peer has sent the user's key
// as the connection's first bytes, before any frame: on loopback TCP any local user could
// otherwise connect and inject messages. The socket can be bound before the server runs (so its
// port is known to be ours before anyone is told of it); the server's own listen then reuses
// it. Used by the server's thread; `interrupt` from any thread.
class KeyedServerSocket : public apache::thrift::transport::TServerSocket {
public:
    // How long an accepted peer has to present the key.
    static constexpr std::chrono::milliseconds kKeyTimeout{2000};

    KeyedServerSocket(std::uint16_t port, std::string key);

    // Binds and listens unless that has been done already. Throws TTransportException when the
    // port cannot be bound.
    void listen() override;

    // What the connecting side sends right after connecting. Throws TTransportException.
    static void PresentKey(apache::thrift::transport::TTransport& connection,
                           const std::string& key);

protected:
    // A peer without the key, or too slow to send it, is closed and skipped: the server goes on
    // accepting.
    std::shared_ptr<apache::thrift::transport::TTransport> acceptImpl() override;

private:
    std::string key_;
};

}  // namespace rpc
