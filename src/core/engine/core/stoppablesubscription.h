#pragma once

#include <memory>

#include "engine/core/istoppable.h"

namespace mdl {

class IStoppableUsage;

// A SIP layer subscription as one of a service's stoppable parts: the service's stop waits for
// the subscription's un-SUBSCRIBE. GUI thread.
class StoppableSubscription final : public IStoppable {
public:
    explicit StoppableSubscription(std::shared_ptr<IStoppableUsage> usage);

    void Stop() override;
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

private:
    std::shared_ptr<IStoppableUsage> usage_;
};

}  // namespace mdl
