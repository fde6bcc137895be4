#pragma once

#include <functional>
#include <thread>

#include "platform/inetworkchangewatcher.h"

namespace mdl::network {

// Listens to the kernel's routing netlink groups (links, IPv4 and IPv6 addresses and routes) and
// calls `onChange` once per burst of change messages. Owned by the network monitor; the callback
// runs on the watcher's own thread and must only hand the news on (post it). Where the kernel
// refuses the subscription the watcher logs it and stays silent: the monitor's polling still
// notices every change, only later.
class NetlinkWatcher final : public INetworkChangeWatcher {
public:
    explicit NetlinkWatcher(std::function<void()> onChange);
    // Stops and joins the watcher thread; no callback runs after it returns.
    ~NetlinkWatcher() override;
    NetlinkWatcher(const NetlinkWatcher&) = delete;
    NetlinkWatcher& operator=(const NetlinkWatcher&) = delete;

    // Whether the subscription is active.
    bool IsWatching() const { return socket_ >= 0; }

private:
    void Run();
    // Reads every queued message; true when one of them reported a change.
    bool Drain();

    std::function<void()> onChange_;
    int socket_ = -1;
    int wakeup_ = -1;
    std::thread thread_;
};

}  // namespace mdl::network
