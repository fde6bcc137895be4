#pragma once

#include <thrift/transport/TServerTransport.h>

#include <boost/interprocess/sync/named_semaphore.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "rpc/ipc/ipcnames.h"

namespace varno::priv {

class IpcTransport;

// The listening side of the shared-memory transport, where a Thrift server would use a server
// socket: publishes the channel's listen and accept semaphores, hands each client that signals a
// connection number through the handshake object and returns the connection's server-side
// IpcTransport. Keeps the transports it handed out so that a stopping server can interrupt them.
// Accepting runs on the server's thread; interrupt and interruptChildren come from the thread
// that stops it; the children report from their connections' threads.
class IpcServerTransport : public apache::thrift::transport::TServerTransport {
public:
    // Throws TTransportException NOT_OPEN for a channel name that does not pass IpcNames.
    IpcServerTransport(const std::string& channel, std::uint32_t serviceId);
    ~IpcServerTransport() override;
    IpcServerTransport(const IpcServerTransport&) = delete;
    IpcServerTransport& operator=(const IpcServerTransport&) = delete;

    // Publishes the channel; a second call while it is published changes nothing, so a server
    // may be made to listen before its serving thread starts. After close it publishes afresh.
    void listen() override;
    void interrupt() override;
    void interruptChildren() override;
    // Withdraws the channel's names: new clients fail with NOT_OPEN, accepted ones go on.
    void close() override;

    // From the children: addChild runs inside acceptImpl, which already holds the mutex.
    void addChild(IpcTransport* child);
    void removeChild(IpcTransport* child);
    // A child whose wait was interrupted or timed out also hands back a pending accept signal.
    void dropChild(IpcTransport* child);

protected:
    // Throws TTransportException INTERRUPTED after interrupt, TIMED_OUT when a client that
    // signalled never acknowledged its number (10 s).
    std::shared_ptr<apache::thrift::transport::TTransport> acceptImpl() override;

private:
    void waitForClient(std::unique_lock<std::mutex>& lock);
    void handshake(std::uint32_t connection);
    void withdraw();

    std::string channel_;
    std::uint32_t serviceId_;
    IpcNames names_;
    bool interrupted_ = false;
    bool published_ = false;
    std::mutex mutex_;
    std::set<IpcTransport*> children_;
    std::unique_ptr<boost::interprocess::named_semaphore> accept_;
    std::unique_ptr<boost::interprocess::named_semaphore> listen_;
};

}  // namespace varno::priv
