#pragma once

#include <memory>
#include <string>

namespace tcp_pnp {

class IServiceDiscoveryEvents;
namespace impl {
class ServiceDiscoveryImpl;
}

// Finds the running registrations of a service in the user's shared registry and reports them
// to a listener (not owned) on its own discovery thread. Start and stop from one thread, never
// from inside a listener call.
class ServiceDiscovery {
public:
    ServiceDiscovery(std::string serviceName, IServiceDiscoveryEvents* listener, bool startNow);
    ~ServiceDiscovery();
    ServiceDiscovery(const ServiceDiscovery&) = delete;
    ServiceDiscovery& operator=(const ServiceDiscovery&) = delete;

    // Throws std::runtime_error when the registry cannot be created or opened.
    void start();
    // Waits for a scan in progress; after a later start every running service is reported again.
    void stop();

private:
    std::string serviceName_;
    IServiceDiscoveryEvents* listener_;
    std::shared_ptr<impl::ServiceDiscoveryImpl> worker_;
};

}  // namespace tcp_pnp
