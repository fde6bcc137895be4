#pragma once

#include "platform/ibusmodule.h"

namespace orlisk {

// The bus module on sdbus-c++: turns the bus's errors into the interface's. Stateless.
class SdbusModule final : public IBusModule {
public:
    std::unique_ptr<ILogindWatch> WatchLogind(ILogindWatch::Handlers handlers) const override;
    std::unique_ptr<IIdleTimeSource> OpenLogindIdleSource() const override;
    std::unique_ptr<IDiscoverySignals> AnnounceOnSessionBus(
        std::uint16_t port, std::int32_t instance,
        IDiscoverySignals::Handlers handlers) const override;
    std::shared_ptr<com::IObjectTable> OpenSessionObjectTable(
        std::function<void(const std::string& reason)> lost) const override;
};

}  // namespace orlisk
