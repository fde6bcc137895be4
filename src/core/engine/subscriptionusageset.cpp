#include "engine/subscriptionusageset.h"

#include <algorithm>
#include <chrono>

#include "sip_manager/ua/isubscriptionusage.h"

namespace mdl {

SubscriptionUsageSet::SubscriptionUsageSet()
    : random_(static_cast<std::mt19937::result_type>(
          std::chrono::system_clock::now().time_since_epoch().count())) {}

void SubscriptionUsageSet::Add(const std::shared_ptr<ISubscriptionUsage>& usage) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Prune();
    usages_.push_back(usage);
}

void SubscriptionUsageSet::RefreshAll(int largestDelayMs) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Prune();
    std::uniform_int_distribution<int> delay(0, std::max(largestDelayMs, 0));
    // A usage may drop another one, or itself, from its refresh: hold them all first.
    std::vector<std::shared_ptr<ISubscriptionUsage>> live;
    for (const auto& weak : usages_) {
        if (auto usage = weak.lock()) live.push_back(std::move(usage));
    }
    for (const auto& usage : live) usage->RequestRefresh(delay(random_));
}

std::size_t SubscriptionUsageSet::Size() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Prune();
    return usages_.size();
}

std::size_t SubscriptionUsageSet::CountAwaitingNotify() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Prune();
    return std::ranges::count_if(usages_, [](const auto& weak) {
        auto usage = weak.lock();
        return usage && usage->IsAwaitingNotify();
    });
}

void SubscriptionUsageSet::Prune() {
    std::erase_if(usages_, [](const auto& weak) { return weak.expired(); });
}

}  // namespace mdl
