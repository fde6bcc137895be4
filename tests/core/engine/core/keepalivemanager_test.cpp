#include "engine/core/keepalivemanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "sipstack/dum/masterprofile.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

struct Ping {
    sip::FlowKey flow;
    bool expectPong;
    std::chrono::milliseconds at;
};

// The keep-alives of registered flows under virtual time, with the pings recorded instead of
// sent.
class KeepAliveManagerTest : public ::testing::Test {
protected:
    KeepAliveManagerTest() { profile->setKeepAliveTimeForStream(30); }

    std::vector<Ping> PingsOn(sip::FlowKey flow) const {
        std::vector<Ping> result;
        for (const Ping& ping : pings) {
            if (ping.flow == flow) result.push_back(ping);
        }
        return result;
    }

    testsupport::VirtualEventLoop loop;
    std::shared_ptr<sip::MasterProfile> profile = std::make_shared<sip::MasterProfile>();
    std::vector<Ping> pings;
    KeepAliveManager manager{loop,
                             [this](sip::FlowKey flow, bool expectPong) {
                                 pings.push_back({flow, expectPong, loop.Now()});
                             },
                             profile};
};

TEST_F(KeepAliveManagerTest, PingsEachFlowAtEightyToAHundredPercentOfItsInterval) {
    manager.add(7, 30, true);
    manager.add(9, 10, false);
    loop.AdvanceBy(300s);
    for (const auto& [flow, interval, pong] :
         {std::tuple{7, 30000, true}, std::tuple{9, 10000, false}}) {
        const auto flowPings = PingsOn(flow);
        ASSERT_GE(flowPings.size(), 300000u / interval) << flow;
        std::chrono::milliseconds previous = 0ms;
        for (const Ping& ping : flowPings) {
            const auto gap = (ping.at - previous).count();
            EXPECT_GE(gap, interval * 8 / 10) << flow;
            EXPECT_LE(gap, interval) << flow;
            EXPECT_EQ(ping.expectPong, pong) << "a pong is awaited only where outbound is";
            previous = ping.at;
        }
    }
}

TEST_F(KeepAliveManagerTest, AFlowIsPingedWhileAnyRegistrationUsesIt) {
    manager.add(7, 30, true);
    manager.add(7, 30, true);
    ASSERT_EQ(manager.associations().size(), 1u);
    EXPECT_EQ(manager.associations().front().refCount, 2);

    manager.remove(7);
    loop.AdvanceBy(60s);
    EXPECT_FALSE(PingsOn(7).empty()) << "one user left";

    manager.remove(7);
    pings.clear();
    loop.AdvanceBy(120s);
    EXPECT_TRUE(pings.empty());
    EXPECT_TRUE(manager.associations().empty());
    EXPECT_EQ(loop.ActiveTimers(), 0u);

    manager.remove(7);
    manager.add(0, 30, true);
    manager.add(8, 0, true);
    EXPECT_TRUE(manager.associations().empty()) << "no flow, or keep-alives switched off";
}

TEST_F(KeepAliveManagerTest, ForceRefreshPingsEveryFlowNowAndKeepsTheSchedule) {
    manager.ForceRefresh();
    EXPECT_TRUE(pings.empty());

    manager.add(7, 30, true);
    manager.add(9, 30, false);
    loop.AdvanceBy(5s);
    manager.ForceRefresh();
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0].flow, 7u);
    EXPECT_TRUE(pings[0].expectPong);
    EXPECT_EQ(pings[1].flow, 9u);
    EXPECT_EQ(pings[1].at, 5s);

    loop.AdvanceBy(25s);
    EXPECT_EQ(pings.size(), 4u) << "the regular pings still come within the interval";
}

TEST_F(KeepAliveManagerTest, TheStreamIntervalIsTheMasterProfiles) {
    EXPECT_EQ(manager.GetStreamKeepAliveInterval(), 30);
    manager.SetStreamKeepAliveInterval(45);
    EXPECT_EQ(profile->getKeepAliveTimeForStream(), 45u);
    manager.SetStreamKeepAliveInterval(-1);
    EXPECT_EQ(manager.GetStreamKeepAliveInterval(), 0) << "negative switches keep-alives off";
}

}  // namespace
}  // namespace mdl
