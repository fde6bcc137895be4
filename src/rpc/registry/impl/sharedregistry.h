#pragma once

#include <string>

#include "rpc/registry/impl/registryentry.h"

namespace tcp_pnp::impl {

// The mapped registry table of one service, shared by every process of the user: a POSIX
// shared-memory object named after the service and the user ("/" + service + "_" + uid +
// "_reg"), created 0600 by the first process and opened by later ones only when this user owns
// it with exactly that mode, so no other local user can plant a table that steers clients.
// Base of the registering and the discovering workers.
class SharedRegistry {
public:
    explicit SharedRegistry(const std::string& serviceName);
    virtual ~SharedRegistry();
    SharedRegistry(const SharedRegistry&) = delete;
    SharedRegistry& operator=(const SharedRegistry&) = delete;

    // The object's name for a service, as shm_open takes it.
    static std::string ObjectName(const std::string& serviceName);

    static constexpr std::size_t kObjectSize = 66000;

protected:
    RegistryEntry& Entry(int index) { return entries_[index]; }

private:
    // Creates and initialises the object, or maps the existing one; throws std::runtime_error.
    int Open();

    std::string name_;
    RegistryEntry* entries_ = nullptr;
};

}  // namespace tcp_pnp::impl
