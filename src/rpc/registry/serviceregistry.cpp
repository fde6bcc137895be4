/*
 * Obtains a port and keeps its advertisement in worker_, which stands for the current
 * registration. Both registerService overloads settle the port before they go through take, so a
 * failed port search leaves the previous registration in place. unregisterService hands the port
 * back and drops the worker, and the destructor relies on it to do nothing when there is none.
 */
#include "rpc/registry/serviceregistry.h"

#include <stdexcept>

#include "rpc/registry/freeport.h"
#include "rpc/registry/impl/serviceregistryimpl.h"

namespace tcp_pnp {

ServiceRegistry::ServiceRegistry(std::string serviceName, bool startRunning)
    : startRunning_(startRunning), serviceName_(std::move(serviceName)) {}

ServiceRegistry::~ServiceRegistry() { unregisterService(); }

std::uint16_t ServiceRegistry::registerService(std::uint16_t firstPort, std::uint16_t lastPort,
                                               const std::string& description) {
    const std::uint16_t port = findFreePort(firstPort, lastPort);
    if (port == 0) {
        throw std::runtime_error(
            "Could not register the service since there are no free ports in the requested "
            "interval");
    }
    return take(port, description);
}

std::uint16_t ServiceRegistry::registerService(std::uint16_t port, const std::string& description) {
    if (!isPortAvailable(port, false)) {
        throw std::runtime_error(
            "Could not register the service since the requested port is not available");
    }
    return take(port, description);
}

std::uint16_t ServiceRegistry::take(std::uint16_t port, const std::string& description) {
    // The old worker goes before the new one is built, so two never coexist; if the constructor
    // throws, no registration is left.
    worker_.reset();
    worker_ = std::make_shared<impl::ServiceRegistryImpl>(serviceName_, port, description);
    if (startRunning_) worker_->SetRunning();
    return port;
}

void ServiceRegistry::setRunning() {
    if (!worker_) throw std::logic_error("ServiceRegistry::setRunning without a registration");
    worker_->SetRunning();
}

std::uint32_t ServiceRegistry::getServiceId() const { return worker_ ? worker_->ServiceId() : 0; }

void ServiceRegistry::unregisterService() {
    if (!worker_) return;
    // The port has to be read while the worker still exists.
    if (const std::uint16_t port = worker_->Port(); port != 0) releasePort(port);
    worker_.reset();
}

}  // namespace tcp_pnp
