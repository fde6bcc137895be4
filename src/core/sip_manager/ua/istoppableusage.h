#pragma once

#include <functional>

#include <boost/signals2/connection.hpp>

namespace mdl {

// What the SIP layer's subscriptions, usages and publications share for being stopped: an
// orderly stop that ends in the stopped signal, and a forced stop that ends at once and reports
// nothing. The engine's own IStoppable lives above this layer; its services adapt these. Used on
// the GUI thread.
class IStoppableUsage {
public:
    using StoppedSlot = std::function<void(IStoppableUsage&)>;

    virtual ~IStoppableUsage() = default;

    virtual void Stop() = 0;
    virtual void ForceStop() = 0;
    // `slot` hears, with the object itself, when a stop has finished.
    virtual boost::signals2::connection ConnectOnStopped(StoppedSlot slot) = 0;
};

}  // namespace mdl
