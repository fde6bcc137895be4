#include "engine/subscriptionusageset.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "sip_manager/ua/isubscriptionusage.h"
#include "support/wrongthread.h"

namespace {

// Keeps the delays it was asked to refresh after.
class DelayRecorder final : public mdl::ISubscriptionUsage {
public:
    void Stop() override {}
    void ForceStop() override {}
    boost::signals2::connection ConnectOnStopped(StoppedSlot) override { return {}; }
    boost::signals2::connection ConnectOnTerminated(TerminatedSlot) override { return {}; }
    boost::signals2::connection ConnectOnUpdated(std::function<void()>) override { return {}; }
    void RequestRefresh(int delayMs) override {
        delays.push_back(delayMs);
        if (onRefresh) onRefresh();
    }
    void ScheduleNoNotifyCheck() override {}
    bool IsAwaitingNotify() const override { return awaiting; }

    std::vector<int> delays;
    bool awaiting = false;
    std::function<void()> onRefresh;
};

TEST(SubscriptionUsageSet, RefreshesEveryLiveUsageWithinTheLargestDelay) {
    mdl::SubscriptionUsageSet set;
    std::vector<std::shared_ptr<DelayRecorder>> usages;
    for (int i = 0; i < 50; ++i) {
        usages.push_back(std::make_shared<DelayRecorder>());
        set.Add(usages.back());
    }
    set.RefreshAll(10000);
    std::set<int> distinct;
    for (const auto& usage : usages) {
        ASSERT_EQ(usage->delays.size(), 1u);
        EXPECT_GE(usage->delays[0], 0);
        EXPECT_LE(usage->delays[0], 10000);
        distinct.insert(usage->delays[0]);
    }
    EXPECT_GT(distinct.size(), 10u) << "spread, not sent together";

    set.RefreshAll(0);
    for (const auto& usage : usages) EXPECT_EQ(usage->delays.back(), 0);
}

TEST(SubscriptionUsageSet, DoesNotKeepAUsageItsOwnerLetGo) {
    mdl::SubscriptionUsageSet set;
    auto kept = std::make_shared<DelayRecorder>();
    auto dropped = std::make_shared<DelayRecorder>();
    std::weak_ptr<DelayRecorder> watch = dropped;
    set.Add(kept);
    set.Add(dropped);
    EXPECT_EQ(set.Size(), 2u);
    kept->awaiting = dropped->awaiting = true;
    EXPECT_EQ(set.CountAwaitingNotify(), 2u);
    dropped.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_EQ(set.CountAwaitingNotify(), 1u);
    kept->awaiting = false;
    EXPECT_EQ(set.CountAwaitingNotify(), 0u);

    // An owner that lets another usage go while the first one refreshes frees nothing mid-way.
    auto second = std::make_shared<DelayRecorder>();
    set.Add(second);
    kept->onRefresh = [&] { second.reset(); };
    set.RefreshAll(100);
    EXPECT_EQ(kept->delays.size(), 1u);
    EXPECT_EQ(set.Size(), 1u);
}

TEST(SubscriptionUsageSetDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    mdl::SubscriptionUsageSet set;
    EXPECT_WRONG_THREAD_DEATH(set.RefreshAll(10000), "SubscriptionUsageSet::RefreshAll");
}

}  // namespace
