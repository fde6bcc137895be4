#pragma once

#include <thrift/transport/TTransport.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "rpc/ipc/ipcnames.h"

namespace varno::priv {

class IpcConnection;
class IpcServerTransport;

// A Thrift transport that carries one RPC connection between two processes of the user through
// shared memory, where a socket would sit under the framed transport. The client side is made
// with a channel and service id and opened; the server side is made and opened by
// IpcServerTransport when it accepts a client. Every operation holds the transport's mutex for
// its whole run, so one thread at a time uses it; interrupt() may come from any thread.
class IpcTransport : public apache::thrift::transport::TTransport {
public:
    // Client side; `connectionNumber` (may be null) receives the number the server gives.
    IpcTransport(const std::string& channel, std::uint32_t serviceId,
                 std::uint32_t* connectionNumber);
    // Server side, used by IpcServerTransport.
    IpcTransport(const std::string& channel, std::uint32_t serviceId, std::uint32_t connection,
                 IpcServerTransport* server);
    ~IpcTransport() override;
    IpcTransport(const IpcTransport&) = delete;
    IpcTransport& operator=(const IpcTransport&) = delete;

    bool isOpen() const override;
    bool peek() override;
    // Throws TTransportException: NOT_OPEN when the channel is not served (or not ours),
    // TIMED_OUT when the server does not accept within 30 s.
    void open() override;
    void close() override;
    std::uint32_t read_virt(std::uint8_t* buffer, std::uint32_t length) override;
    void write_virt(const std::uint8_t* buffer, std::uint32_t length) override;
    // Returns once the peer has read everything written.
    void flush() override;

    // Ends every wait of this transport, and its heartbeat; any thread.
    void interrupt();
    // The server transport no longer hears from this one.
    void detachFromServer();

private:
    void handshake();
    void connect();
    // Runs a read or write, telling the server transport about its failure.
    template <class Operation>
    auto reporting(Operation operation);
    void leaveServer();
    // Swaps the connection under the lock interrupt() takes; the old one goes after.
    void replaceConnection(std::unique_ptr<IpcConnection> connection);

    static constexpr const char* kNotOpenRead = "Called read on non-open IPC buffer";
    static constexpr const char* kNotOpenWrite = "Called write on non-open IPC buffer";

    IpcServerTransport* server_ = nullptr;
    IpcNames names_;
    std::uint32_t number_ = 0;
    std::uint32_t* numberOut_ = nullptr;
    std::atomic<bool> interrupted_{false};
    mutable std::mutex mutex_;
    std::unique_ptr<IpcConnection> connection_;
    // Guards connection_ against its replacement while interrupt() wakes it: the operation that
    // interrupt() ends holds mutex_.
    std::mutex wakeMutex_;
    // The server side's buffers object, removed with its connection: a client that dies before
    // it mapped the object would leave the name behind for good.
    std::string createdName_;
};

}  // namespace varno::priv
