#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "rpc/registry/iservicediscoveryevents.h"
#include "rpc/registry/servicediscovery.h"

namespace varno {

class IVarnoEngineEvents;
class VarnoClient;

// How an integration in this process reaches the engine's RPC server: discovers every server
// registered under the service name, asks the listener whether to connect, connects, identifies
// the client and hands the client to the listener; drops it when its server goes. Connecting and
// every listener call run on the discovery thread; create, setListener, start and stop from the
// integration's thread (never from a listener call).
class VarnoEngine : public tcp_pnp::IServiceDiscoveryEvents {
public:
    static constexpr const char* kServiceName = "varno-eng-rpc";

    // `serviceName`: the registry service to discover (tests use their own).
    static std::shared_ptr<VarnoEngine> create(const std::string& serviceName = kServiceName);
    ~VarnoEngine() override;
    VarnoEngine(const VarnoEngine&) = delete;
    VarnoEngine& operator=(const VarnoEngine&) = delete;

    // Takes ownership; the previous listener is deleted. Set before start.
    void setListener(std::unique_ptr<IVarnoEngineEvents> listener);
    // Stores the identity for later connections and starts discovery (once). An empty `apiKey`
    // sends the user's local API key.
    void start(std::int32_t clientType, const std::string& apiKey, const std::string& vendorId,
               const std::string& vendorName, const std::string& clientId,
               const std::string& clientName);
    // Stops discovery and disconnects every client without telling the listener. A client still
    // connecting is cut off at once (its listener hears of the error): its server may be waiting
    // for the very thread that stops.
    void stop();
    // Requests of later clients that take longer fail; zero (the default): they wait for ever.
    // Set before start.
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

    void onServiceStarted(std::uint32_t serviceId, std::uint16_t port, std::uint64_t value,
                          const std::string& description) override;
    void onServiceStopped(std::uint32_t serviceId) override;

private:
    explicit VarnoEngine(const std::string& serviceName);
    // Discovery thread: the client that stop cuts off while it connects; null once it is done.
    void setConnecting(std::shared_ptr<VarnoClient> client);

    // Also the shared-memory channel of a server that offers no port.
    std::string serviceName_;
    tcp_pnp::ServiceDiscovery discovery_;
    std::unique_ptr<IVarnoEngineEvents> listener_;
    std::map<std::uint32_t, std::shared_ptr<VarnoClient>> clients_;
    // The client being connected on the discovery thread, and whether a stop has begun.
    std::mutex connectingMutex_;
    std::shared_ptr<VarnoClient> connecting_;
    bool stopping_ = false;
    std::int32_t clientType_ = 0;
    std::string apiKey_;
    std::string vendorId_;
    std::string vendorName_;
    std::string clientId_;
    std::string clientName_;
    std::chrono::milliseconds requestTimeout_{0};
};

}  // namespace varno
