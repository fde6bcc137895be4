/*
 * Creates the sdbus-c++ based objects and hands them out behind the program's own interfaces. A
 * caller gets the single module from the exported function at the end and then uses its factory
 * methods.
 */
#include "platform/linux/sdbusmodule.h"

#include <sdbus-c++/Error.h>

#include <stdexcept>

#include "platform/linux/discoverysignals.h"
#include "platform/linux/logindidlesource.h"
#include "platform/linux/logindwatch.h"
#include "platform/linux/sessionobjecttable.h"

namespace orlisk {

namespace {

// Runs `make`; the bus's error becomes a std::runtime_error, whose type the program knows
// without loading the bus's libraries.
template <typename Make>
auto Translated(Make make) {
    try {
        return make();
    } catch (const sdbus::Error& e) {
        // Only the message survives the translation. It covers errors thrown while `make` runs,
        // not those the created object meets later.
        throw std::runtime_error(e.getMessage());
    }
}

}  // namespace

std::unique_ptr<ILogindWatch> SdbusModule::WatchLogind(ILogindWatch::Handlers handlers) const {
    return Translated([&] { return std::make_unique<LogindWatch>(std::move(handlers)); });
}

std::unique_ptr<IIdleTimeSource> SdbusModule::OpenLogindIdleSource() const {
    return LogindIdleSource::Open();
}

std::unique_ptr<IDiscoverySignals> SdbusModule::AnnounceOnSessionBus(
    std::uint16_t port, std::int32_t instance, IDiscoverySignals::Handlers handlers) const {
    return Translated(
        [&] { return std::make_unique<DiscoverySignals>(port, instance, std::move(handlers)); });
}

std::shared_ptr<com::IObjectTable> SdbusModule::OpenSessionObjectTable(
    std::function<void(const std::string& reason)> lost) const {
    return Translated([&] {
        auto owner = std::make_shared<SessionObjectTable>(std::move(lost));
        // The aliasing constructor points at the table but shares ownership of the whole owner, so
        // the connection and its thread live until the last copy of the table pointer goes.
        return std::shared_ptr<com::IObjectTable>(owner, &owner->Table());
    });
}

}  // namespace orlisk

extern "C" __attribute__((visibility("default"))) orlisk::IBusModule* dialcraft_bus_module(
    int version) {
    // A caller built for another interface version gets null instead of an object whose virtual
    // functions may not match. The module is static, so callers must not delete it.
    if (version != orlisk::IBusModule::kVersion) return nullptr;
    static orlisk::SdbusModule module;
    return &module;
}
