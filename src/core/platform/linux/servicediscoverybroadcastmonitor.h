#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace orlisk {
class IDiscoverySignals;
}

namespace mdl {

// One running instance's announcement, as docs/servicediscovery.md describes it: the lowest free
// instance number, held by a lock file in the user's runtime folder; beside it a JSON file (0600)
// with the port; and the start-up, shut-down and hello signals on the D-Bus session bus, the
// hello answering each client's start-up signal. Where no session bus runs, the files alone
// announce the instance. Owned by ServiceDiscoveryManager on the GUI thread; the signals go out
// through the bus module (IDiscoverySignals), opened when the first instance is announced.
class ServiceDiscoveryBroadcastMonitor {
public:
    ServiceDiscoveryBroadcastMonitor(std::uint16_t port, std::filesystem::path folder);
    // Sends the shut-down signal, removes the JSON file and frees the instance number.
    ~ServiceDiscoveryBroadcastMonitor();
    ServiceDiscoveryBroadcastMonitor(const ServiceDiscoveryBroadcastMonitor&) = delete;
    ServiceDiscoveryBroadcastMonitor& operator=(const ServiceDiscoveryBroadcastMonitor&) = delete;

    int Instance() const { return instance_; }

    // $XDG_RUNTIME_DIR/dialcraft/discovery, or /tmp/dialcraft-<uid>/discovery without it.
    static std::filesystem::path DefaultFolder();

private:
    void TakeInstanceNumber();
    void WriteAnnouncement() const;
    void ConnectBus();

    const std::uint16_t port_;
    const std::filesystem::path folder_;
    int instance_ = 0;
    int lockFd_ = -1;
    std::unique_ptr<orlisk::IDiscoverySignals> signals_;
};

}  // namespace mdl
