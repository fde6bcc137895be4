#pragma once

#include <functional>
#include <memory>

namespace mdl::network {

// Tells its owner, soon after it happens, that the host's links, addresses or routes changed.
// Owned by the network monitor; the callback runs on the watcher's own thread and must only hand
// the news on (post it). Destroying the watcher stops it: no callback runs after that.
class INetworkChangeWatcher {
public:
    virtual ~INetworkChangeWatcher() = default;

    // The platform's watcher. Where the system refuses to report changes it stays silent (the
    // monitor's polling still notices every change, only later).
    static std::unique_ptr<INetworkChangeWatcher> Create(std::function<void()> onChange);
};

}  // namespace mdl::network
