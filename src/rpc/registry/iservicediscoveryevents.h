#pragma once

#include <cstdint>
#include <string>

namespace tcp_pnp {

// What a ServiceDiscovery reports, on its discovery thread, one call at a time. A listener must
// not stop its own discovery from inside a call. An exception thrown here ends the discovery
// thread.
class IServiceDiscoveryEvents {
public:
    virtual ~IServiceDiscoveryEvents() = default;

    // An entry started running: its service id (1 to 50), port, value and description.
    virtual void onServiceStarted(std::uint32_t serviceId, std::uint16_t port, std::uint64_t value,
                                  const std::string& description) = 0;
    // A running entry stopped (unregistered, or its owner died).
    virtual void onServiceStopped(std::uint32_t serviceId) = 0;
};

}  // namespace tcp_pnp
