#include "platform/servicediscoverymanager.h"

#include "platform/linux/servicediscoverybroadcastmonitor.h"

namespace mdl {

ServiceDiscoveryManager::ServiceDiscoveryManager() = default;

ServiceDiscoveryManager::~ServiceDiscoveryManager() = default;

void ServiceDiscoveryManager::Start(std::uint16_t port) {
    port_ = port;
    monitor_.reset();
    monitor_ = std::make_unique<ServiceDiscoveryBroadcastMonitor>(
        port, ServiceDiscoveryBroadcastMonitor::DefaultFolder());
}

int ServiceDiscoveryManager::GetInstance() const { return monitor_ ? monitor_->Instance() : 0; }

}  // namespace mdl
