#pragma once

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "orliskutils/threadchecker.h"
#include "sip_manager/ua/isubscriptionusageset.h"

namespace mdl {

// The user agent's set of running subscription usages, held weakly: a usage leaves it when its
// owner lets it go. Refreshing asks each one still alive to refresh after a delay drawn
// uniformly from 0 to the largest delay, so that a network change does not send every
// re-SUBSCRIBE at the same moment. Owned by the user agent; GUI thread.
class SubscriptionUsageSet final : public ISubscriptionUsageSet {
public:
    SubscriptionUsageSet();

    void Add(const std::shared_ptr<ISubscriptionUsage>& usage) override;
    void RefreshAll(int largestDelayMs);
    // The usages still alive.
    std::size_t Size();
    // The usages still alive whose SUBSCRIBE has had neither its NOTIFY nor a failure.
    std::size_t CountAwaitingNotify();

private:
    void Prune();

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    std::vector<std::weak_ptr<ISubscriptionUsage>> usages_;
    std::mt19937 random_;
};

}  // namespace mdl
