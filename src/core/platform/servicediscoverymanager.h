#pragma once

#include <memory>

#include "platform/iservicediscovery.h"

namespace mdl {

class ServiceDiscoveryBroadcastMonitor;

// Owns the announcement of one listening local web server (see IServiceDiscovery); destroying
// the manager withdraws it. GUI thread.
class ServiceDiscoveryManager final : public IServiceDiscovery {
public:
    ServiceDiscoveryManager();
    ~ServiceDiscoveryManager() override;

    void Start(std::uint16_t port) override;
    void Stop() override {}

    std::uint16_t GetPort() const { return port_; }
    // The instance number taken at Start (1 and up; 0 before Start or when none was free).
    int GetInstance() const;

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<ServiceDiscoveryBroadcastMonitor> monitor_;
};

}  // namespace mdl
