#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/idiscoverysignals.h"
#include "platform/iidletimesource.h"
#include "platform/ilogindwatch.h"

namespace com {
class IObjectTable;
}

namespace orlisk {

// The program's D-Bus clients and objects on sdbus-c++ and libsystemd, in a module of their own
// (libdialcraft-bus.so, opened by BusModule the first time the bus is needed), so that a process
// that never talks to the bus (a headless engine signing in) maps none of them. Nothing of the
// bus's own types crosses this interface: failures come back as std::runtime_error or as text
// handed to the caller's functions, which the program logs. Stateless; any thread.
class IBusModule {
public:
    // The version of this interface; the module's entry point answers null to any other.
    static constexpr int kVersion = 1;

    virtual ~IBusModule() = default;

    // logind's sleep and shutdown signals on the system bus (see ILogindWatch). Throws
    // std::runtime_error with the bus's reason when there is no system bus or no logind.
    virtual std::unique_ptr<ILogindWatch> WatchLogind(ILogindWatch::Handlers handlers) const = 0;
    // Idle time from logind's IdleHint of our session; null when there is no system bus, no
    // logind or no session of ours.
    virtual std::unique_ptr<IIdleTimeSource> OpenLogindIdleSource() const = 0;
    // The instance's announcement on the session bus (see IDiscoverySignals). Throws
    // std::runtime_error with the bus's reason when there is no session bus.
    virtual std::unique_ptr<IDiscoverySignals> AnnounceOnSessionBus(
        std::uint16_t port, std::int32_t instance, IDiscoverySignals::Handlers handlers) const = 0;
    // The add-in contract's object table on a session bus connection of its own, served by a
    // thread of its own (the add-in's answers arrive there, so a caller may wait for a reply
    // while they come). A bus that goes away ends that thread and hands `lost` the reason;
    // calls then fail. Throws std::runtime_error with the bus's reason when there is no session
    // bus.
    virtual std::shared_ptr<com::IObjectTable> OpenSessionObjectTable(
        std::function<void(const std::string& reason)> lost) const = 0;
};

}  // namespace orlisk

// The module's entry point: its object, or null when `version` is not kVersion.
extern "C" orlisk::IBusModule* dialcraft_bus_module(int version);
