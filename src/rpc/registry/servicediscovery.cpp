/*
 * Creates a discovery worker on start and drops it on stop, so the table mapping and the list of
 * known services last from one to the other, and a restart reports running services anew.
 */
#include "rpc/registry/servicediscovery.h"

#include "rpc/registry/impl/servicediscoveryimpl.h"

namespace tcp_pnp {

ServiceDiscovery::ServiceDiscovery(std::string serviceName, IServiceDiscoveryEvents* listener,
                                   bool startNow)
    : serviceName_(std::move(serviceName)), listener_(listener) {
    if (startNow) start();
}

ServiceDiscovery::~ServiceDiscovery() { stop(); }

void ServiceDiscovery::start() {
    if (!worker_) worker_ = std::make_shared<impl::ServiceDiscoveryImpl>(serviceName_, listener_);
    worker_->Start();
}

void ServiceDiscovery::stop() {
    if (!worker_) return;
    worker_->Stop();
    worker_.reset();
}

}  // namespace tcp_pnp
