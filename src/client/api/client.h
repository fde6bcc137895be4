#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rpc/idl/CallLifecycleEvents.h"
#include "rpc/idl/CallStateEvents.h"
#include "rpc/idl/EngineEvents.h"

namespace apache::thrift::protocol {
class TProtocol;
}
namespace apache::thrift::transport {
class TSocket;
class TTransport;
}  // namespace apache::thrift::transport
namespace varno::remoting::priv {
class RpcEngineClient;
}
namespace varno::priv {
class EventRouter;
}

namespace varno {

class CallService;

// One connection to one discovered engine server: identifies the client, carries CallService
// requests and hosts the event router the engine calls back. Made by VarnoEngine on its
// discovery thread; used by the integration's threads; disconnects when the last owner lets go.
class VarnoClient {
public:
    // Connects over loopback TCP to `port`, or, for port 0, over the shared-memory channel
    // `channel` of the service id; throws when the connection cannot be opened or the user's
    // local API key cannot be read. `value` and `description` are not used.
    VarnoClient(std::uint32_t serviceId, std::uint16_t port, std::uint64_t value,
                const std::string& description, const std::string& channel = "varno-eng-rpc");
    ~VarnoClient();
    VarnoClient(const VarnoClient&) = delete;
    VarnoClient& operator=(const VarnoClient&) = delete;

    // RpcEngine start with API version 1. An empty `apiKey` sends the user's local API key.
    // Throws "Not connected to server", or the server's refusal.
    void start(std::int32_t clientType, const std::string& apiKey, const std::string& vendorId,
               const std::string& vendorName, const std::string& clientId,
               const std::string& clientName);

    // Valid while the client lives; its requests fail once disconnected.
    CallService* getCallService();

    void setCallStateEventsHandler(std::unique_ptr<varno::remoting::CallStateEventsIf> handler);
    // The same for the engine's call-lifecycle and sign-in events (owned from now on).
    void setCallLifecycleEventsHandler(
        std::unique_ptr<varno::remoting::CallLifecycleEventsIf> handler);
    void setEngineEventsHandler(std::unique_ptr<varno::remoting::EngineEventsIf> handler);
    // Starts the event router and has the engine connect to it, once.
    void openEventChannel();
    // A TCP request (and the connect) that takes longer fails; zero: no limit.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // Shuts the connection down, so a request waiting on another thread fails at once; the
    // CallService stays valid (its requests fail) until the client is destroyed.
    void disconnect();

private:
    void requireConnection() const;

    std::uint32_t serviceId_;
    // The number the engine gave the shared-memory connection; 0 over TCP.
    std::uint32_t connectionNumber_ = 0;
    bool sharedMemory_;
    std::atomic<bool> disconnected_{false};
    std::string key_;
    std::shared_ptr<varno::priv::EventRouter> router_;
    // Null over shared memory.
    std::shared_ptr<apache::thrift::transport::TSocket> socket_;
    std::unique_ptr<varno::remoting::priv::RpcEngineClient> engine_;
    std::unique_ptr<CallService> callService_;
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
};

}  // namespace varno
