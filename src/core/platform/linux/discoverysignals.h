#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/busloopthread.h"
#include "platform/idiscoverysignals.h"

namespace orlisk {

// IDiscoverySignals on a session bus connection of its own; the hello is sent from the bus's
// loop thread, which owns the connection while it runs. Throws sdbus::Error when there is no
// session bus.
class DiscoverySignals final : public IDiscoverySignals {
public:
    DiscoverySignals(std::uint16_t port, std::int32_t instance, Handlers handlers);
    ~DiscoverySignals() override;

private:
    void Broadcast(const char* signal);

    const std::uint16_t port_;
    const std::int32_t instance_;
    const Handlers handlers_;
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IObject> object_;
    sdbus::Slot clientStartupMatch_;
    std::unique_ptr<BusLoopThread> busLoop_;
};

}  // namespace orlisk
