#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sdbus {
class IConnection;
class IObject;
}  // namespace sdbus

namespace orlisk {
class BusLoopThread;
}

namespace mdl {

// One running instance's announcement, as docs/servicediscovery.md describes it: the lowest free
// instance number, held by a lock file in the user's runtime folder; beside it a JSON file (0600)
// with the port; and the start-up, shut-down and hello signals on the D-Bus session bus, the
// hello answering each client's start-up signal. Where no session bus runs, the files alone
// announce the instance. Owned by ServiceDiscoveryManager on the GUI thread; the hello is sent
// from the bus's loop thread, which owns the bus connection while it runs.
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
    void Broadcast(const char* signal);

    const std::uint16_t port_;
    const std::filesystem::path folder_;
    int instance_ = 0;
    int lockFd_ = -1;
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<orlisk::BusLoopThread> busLoop_;
    std::unique_ptr<sdbus::IObject> object_;
    // sdbus::Slot of the match on clients' start-up signals.
    std::unique_ptr<void, std::function<void(void*)>> clientStartupMatch_;
};

}  // namespace mdl
