#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tcp_pnp {

namespace impl {
class ServiceRegistryImpl;
}

// Advertises a service of this process on a loopback port in the user's shared service
// registry, so that discovery in other processes finds it. One registration at a time; a new
// one replaces the old. Used from one thread.
class ServiceRegistry {
public:
    // `startRunning`: mark each registration running at once (otherwise SetRunning does).
    ServiceRegistry(std::string serviceName, bool startRunning);
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // Registers on the first free port of [firstPort, lastPort] and returns it. Throws
    // std::runtime_error when no port is free, std::logic_error "Service registry is full!".
    std::uint16_t registerService(std::uint16_t firstPort, std::uint16_t lastPort,
                                  const std::string& description);
    // Registers on `port`; std::runtime_error when it is reserved here or something answers on it.
    std::uint16_t registerService(std::uint16_t port, const std::string& description);

    // Requires a registration.
    void setRunning();
    // 1 to 50 while registered, else 0.
    std::uint32_t getServiceId() const;
    void unregisterService();

private:
    std::uint16_t take(std::uint16_t port, const std::string& description);

    bool startRunning_;
    std::string serviceName_;
    std::shared_ptr<impl::ServiceRegistryImpl> worker_;
};

}  // namespace tcp_pnp
