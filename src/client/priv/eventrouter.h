#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "rpc/idl/CallLifecycleEvents.h"
#include "rpc/idl/CallStateEvents.h"
#include "rpc/idl/EngineEvents.h"

namespace apache::thrift::server {
class TSimpleServer;
}
namespace apache::thrift::transport {
class TServerTransport;
}
namespace rpc {
class KeyedServerSocket;
class MultiplexedProcessor;
}  // namespace rpc

namespace varno::priv {

// The small server through which the engine calls a client back: the three event services on
// one multiplexed endpoint, served one connection at a time on the router's own thread, where
// the handlers run. Over TCP it listens on a loopback port from 9000 to 9999 and admits only a
// connection that presents the user's key first; over shared memory it serves a channel whose
// objects only this user can open. Owned by one VarnoClient; started once (one of the two
// starts), from the client's thread; handlers may be replaced from any thread while events are
// dispatched.
class EventRouter {
public:
    // `key`: what a connecting engine must present (the user's local API key).
    explicit EventRouter(std::string key);
    ~EventRouter();
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    // Serves on getPort()'s port; throws when no port can be bound.
    void startWithTcp();
    // Serves on the shared-memory channel getIpcChannelName(serviceId) with `connection` (the
    // number of the client's own connection) as its service id; throws when the channel's
    // objects cannot be created. Listening when it returns.
    void startWithIpc(std::uint32_t serviceId, std::uint32_t connection);
    static std::string getIpcChannelName(std::uint32_t serviceId);
    // The router's port, bound (so already ours) when it returns; chosen on the first call.
    std::uint16_t getPort();

    // Each takes ownership of the handler; null installs a do-nothing sink. The replaced handler
    // is deleted once no event is being dispatched to it.
    void setCallStateEventsHandler(std::unique_ptr<varno::remoting::CallStateEventsIf> handler);
    void setCallLifecycleEventsHandler(
        std::unique_ptr<varno::remoting::CallLifecycleEventsIf> handler);
    void setEngineEventsHandler(std::unique_ptr<varno::remoting::EngineEventsIf> handler);

    // Stops serving and waits for the router thread; never from a handler.
    void stop();

private:
    void doStart(std::shared_ptr<apache::thrift::transport::TServerTransport> transport);
    void run();

    std::uint16_t port_ = 0;
    std::string key_;
    std::shared_ptr<rpc::KeyedServerSocket> socket_;
    std::thread thread_;
    std::shared_ptr<apache::thrift::server::TSimpleServer> server_;
    std::shared_ptr<rpc::MultiplexedProcessor> processor_;
};

}  // namespace varno::priv
