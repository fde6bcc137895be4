#pragma once

#include <functional>
#include <string>

namespace orlisk {

// A running instance's announcement on the session bus: the start-up signal when made, the
// hello in answer to each client's start-up signal (from its own bus thread), the shut-down
// signal when destroyed. Made and destroyed on the owner's thread.
class IDiscoverySignals {
public:
    struct Handlers {
        // A client has started and is answered; on the bus thread.
        std::function<void()> clientStarted;
        // A signal could not be sent, or the bus went away: its text. Any thread.
        std::function<void(const std::string& text)> warn;
    };

    virtual ~IDiscoverySignals() = default;
};

}  // namespace orlisk
