#pragma once

#include <memory>

namespace mdl {

class ISubscriptionUsage;

// Where the event clients file each usage they make, so that the engine can renew every running
// subscription at once (after the account registers again on a new flow, or the local address
// changes). It must not keep a usage alive: its owner decides how long it runs. GUI thread.
class ISubscriptionUsageSet {
public:
    virtual ~ISubscriptionUsageSet() = default;
    virtual void Add(const std::shared_ptr<ISubscriptionUsage>& usage) = 0;
};

}  // namespace mdl
