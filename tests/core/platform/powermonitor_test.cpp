#include "platform/linux/powermonitor.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>
#include <csignal>
#include <vector>

#include "standinlogind.h"
#include "support/scopedenv.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using testsupport::VirtualEventLoop;

namespace {

class PowerMonitorTest : public ::testing::Test {
protected:
    StandInLogind logind;
    VirtualEventLoop loop;
    PowerMonitor monitor;
    // What the listeners saw, with whether the system was still held back at that moment.
    std::vector<std::string> heard;
    IPowerMonitor::Connection onSuspend = monitor.ConnectOnSuspend([this] { Heard("suspend"); });
    IPowerMonitor::Connection onResume = monitor.ConnectOnResume([this] { Heard("resume"); });
    IPowerMonitor::Connection onEnd = monitor.ConnectOnQueryEndSession([this] { Heard("end"); });

    // logind is watched only some time after the start.
    void SetUp() override { loop.AdvanceBy(PowerMonitor::kLogindWatchDelay); }

    void Heard(const std::string& what) {
        heard.push_back(what + (logind.LastInhibitorHeld() ? "(held)" : "(free)"));
    }
    bool AwaitHeard(std::size_t count) {
        // Accepting more than the wanted count keeps the wait from missing its mark when several
        // events arrive in one turn of the loop.
        return loop.RunUntil([&] { return heard.size() >= count; }, 10s);
    }
};

TEST(PowerMonitorStart, WatchesLogindOnlyAfterTheStart) {
    StandInLogind logind;
    VirtualEventLoop loop;
    PowerMonitor monitor;
    // One second short of the delay nothing may have happened yet; the remaining second then lands
    // exactly on it.
    loop.AdvanceBy(PowerMonitor::kLogindWatchDelay - 1s);
    EXPECT_FALSE(monitor.IsWatchingLogind());
    EXPECT_TRUE(logind.InhibitRequests().empty());
    loop.AdvanceBy(1s);
    EXPECT_TRUE(monitor.IsWatchingLogind());
}

TEST_F(PowerMonitorTest, TakesADelayLockOnSleepAndShutdown) {
    ASSERT_TRUE(monitor.IsWatchingLogind());
    EXPECT_EQ(logind.InhibitRequests(), std::vector<std::string>{"sleep:shutdown/Dialcraft/delay"});
    EXPECT_TRUE(logind.LastInhibitorHeld());
}

TEST_F(PowerMonitorTest, SleepIsHeldBackUntilTheListenersRanAndResumeTakesANewLock) {
    logind.EmitPrepareForSleep(true);
    ASSERT_TRUE(AwaitHeard(1));
    EXPECT_EQ(heard, std::vector<std::string>{"suspend(held)"});
    EXPECT_TRUE(logind.AwaitInhibitorReleased(5s));

    // The lock went with the sleep, so hearing the resume as held shows that a new one was taken
    // before the listener ran. That makes two requests: one at the start and one on waking.
    logind.EmitPrepareForSleep(false);
    ASSERT_TRUE(AwaitHeard(2));
    EXPECT_EQ(heard.back(), "resume(held)");
    EXPECT_EQ(logind.InhibitRequests().size(), 2u);
}

TEST_F(PowerMonitorTest, EverySleepIsReportedAlsoTwiceInARow) {
    logind.EmitPrepareForSleep(true);
    logind.EmitPrepareForSleep(true);
    ASSERT_TRUE(AwaitHeard(2));
    // Only the seven letters of the word are compared, because the first sleep may already have
    // released the lock when the second is reported.
    EXPECT_EQ(heard[0].substr(0, 7), "suspend");
    EXPECT_EQ(heard[1].substr(0, 7), "suspend");
}

TEST_F(PowerMonitorTest, ShutdownAsksToEndTheSessionBeforeLettingGo) {
    logind.EmitPrepareForShutdown(true);
    ASSERT_TRUE(AwaitHeard(1));
    EXPECT_EQ(heard, std::vector<std::string>{"end(held)"});
    EXPECT_TRUE(logind.AwaitInhibitorReleased(5s));
}

TEST_F(PowerMonitorTest, ADroppedHandleDisconnectsItsListener) {
    onSuspend.reset();
    logind.EmitPrepareForSleep(true);
    logind.EmitPrepareForShutdown(true);
    ASSERT_TRUE(AwaitHeard(1));
    // The sleep signal came first and let the lock go although no listener was left for it. No
    // resume followed to take a new one, so the shutdown is heard as free.
    EXPECT_EQ(heard, std::vector<std::string>{"end(free)"});
}

// The count is shared by both SIGTERM tests and not reset between them. It is atomic because a
// signal handler changes it.
std::atomic<int> earlierHandlerRuns{0};
void EarlierHandler(int) { ++earlierHandlerRuns; }

TEST(PowerMonitorSigterm, SigtermEndsTheSessionThenReachesTheEarlierDisposition) {
    // This handler has to be in place before the monitor is created, so that it is the earlier
    // disposition. It also keeps a SIGTERM that is passed on from ending the test process.
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    struct sigaction saved {};
    sigaction(SIGTERM, &earlier, &saved);
    {
        testsupport::ScopedEnv env;
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket");
        VirtualEventLoop loop;
        PowerMonitor monitor;
        int ended = 0;
        // No real count is -1, so finding 0 later proves that the listener stored it, and did so
        // before the earlier handler ran.
        int earlierRunsWhenEnded = -1;
        auto c = monitor.ConnectOnQueryEndSession([&] {
            ++ended;
            earlierRunsWhenEnded = earlierHandlerRuns.load();
        });
        raise(SIGTERM);
        ASSERT_TRUE(loop.RunUntil([&] { return ended == 1; }, 10s));
        EXPECT_EQ(earlierRunsWhenEnded, 0);
        EXPECT_EQ(earlierHandlerRuns.load(), 1);
    }
    // The inner scope has destroyed the monitor by now, so this call has the last word on the
    // disposition.
    sigaction(SIGTERM, &saved, nullptr);
}

TEST(PowerMonitorSigterm, AListenerThatEndsTheProgramItselfKeepsSigtermFromEndingIt) {
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    struct sigaction saved {};
    sigaction(SIGTERM, &earlier, &saved);
    // The other SIGTERM test may have raised the count already, so this one compares with the
    // value at its start instead of zero.
    const int earlierRunsBefore = earlierHandlerRuns.load();
    {
        testsupport::ScopedEnv env;
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket");
        VirtualEventLoop loop;
        PowerMonitor monitor;
        int ended = 0;
        auto c = monitor.ConnectOnQueryEndSession([&] {
            ++ended;
            // The call is made inside the listener, before the signal would be passed on, and the
            // earlier handler then stays untouched for both signals.
            monitor.PostponeTermination();
        });
        raise(SIGTERM);
        ASSERT_TRUE(loop.RunUntil([&] { return ended == 1; }, 10s));
        // A second request while the program winds down reaches the listener again.
        raise(SIGTERM);
        ASSERT_TRUE(loop.RunUntil([&] { return ended == 2; }, 10s));
        EXPECT_EQ(earlierHandlerRuns.load(), earlierRunsBefore);
    }
    sigaction(SIGTERM, &saved, nullptr);
}

}  // namespace
