#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "rpc/registry/impl/sharedregistry.h"

namespace tcp_pnp::impl {

// One taken registry entry: holds its owner lock and answers liveness probes from an owner
// thread for as long as it lives; destruction frees the entry. Made and released by
// ServiceRegistry on the registering thread.
class ServiceRegistryImpl : public SharedRegistry {
public:
    // Takes a free or dead entry and fills in the port and description. Throws std::logic_error
    // "Service registry is full!" when every entry is live, std::invalid_argument for a
    // description of 256 characters or more.
    ServiceRegistryImpl(const std::string& serviceName, std::uint16_t port,
                        const std::string& description);
    ~ServiceRegistryImpl() override;

    std::uint32_t ServiceId() const { return serviceId_; }
    std::uint16_t Port();
    void SetRunning();

private:
    bool TryTake(int index);
    void Fill(std::uint16_t port, const std::string& description);
    void AnswerProbes();
    void Release();

    std::uint32_t serviceId_ = 0;
    RegistryEntry* entry_ = nullptr;
    std::atomic<bool> stop_ = false;
    std::thread ownerThread_;
};

}  // namespace tcp_pnp::impl
