#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "rpc/registry/impl/sharedregistry.h"

namespace tcp_pnp {
class IServiceDiscoveryEvents;
}

namespace tcp_pnp::impl {

// The discovery thread of one service: scans the table about 100 ms after Start and then every
// 2 s, and reports each entry that starts or stops running; a new registration of an entry
// between two scans is reported as a stop and a start. Owned by ServiceDiscovery; Start and
// Stop from its user's thread, the listener is called on the discovery thread under the mutex.
class ServiceDiscoveryImpl : public SharedRegistry {
public:
    ServiceDiscoveryImpl(const std::string& serviceName, IServiceDiscoveryEvents* listener);
    ~ServiceDiscoveryImpl() override;

    void Start();
    void Stop();

private:
    void Run();
    void Scan();

    IServiceDiscoveryEvents* listener_;
    std::array<bool, kRegistryEntries> known_{};
    // The registration stamp of each entry known as running.
    std::array<std::string, kRegistryEntries> stamps_;
    bool started_ = false;
    bool stop_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace tcp_pnp::impl
