/*
 * Checks one-shot, repeating and next-turn timers against an event loop whose clock moves only
 * when a test advances it, so expiry is exact to the millisecond and nothing sleeps. The fixture's
 * loop must exist before a timer is constructed; the one test without the fixture shows the
 * exception thrown otherwise. Several callbacks destroy their own timer, throw, or run the loop
 * again, since those are the cases where the timer's lifetime and re-arming matter.
 */
#include "platform/asyncexec.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>

#include "platform/asyncexecexception.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using testsupport::VirtualEventLoop;

namespace {

struct AsyncExecTest : ::testing::Test {
    VirtualEventLoop loop;
};

TEST_F(AsyncExecTest, SingleShotFiresOnceAtItsInterval) {
    int fired = 0;
    mdl::AsyncExec timer([&] { ++fired; }, 100, true);
    loop.AdvanceBy(99ms);
    EXPECT_EQ(fired, 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(fired, 1);
    loop.AdvanceBy(1000ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(AsyncExecTest, IntervalBelowOneBecomesTenMilliseconds) {
    for (int interval : {0, -5}) {
        int fired = 0;
        mdl::AsyncExec timer([&] { ++fired; }, interval, true);
        // Stopping at 9 ms and then adding 1 ms pins the substituted interval to exactly 10, for
        // zero and for a negative value alike.
        loop.AdvanceBy(9ms);
        EXPECT_EQ(fired, 0) << interval;
        loop.AdvanceBy(1ms);
        EXPECT_EQ(fired, 1) << interval;
    }
}

// "Run next": after what was queued before, without the clock moving, once; cancelled by
// destroying it, and free to destroy itself.
TEST_F(AsyncExecTest, NextTurnRunsOnceAfterEarlierPostsWithoutTheClockMoving) {
    std::vector<std::string> order;
    loop.Post([&] { order.push_back("posted before"); });
    auto next = std::make_unique<mdl::AsyncExec>([&] { order.push_back("next turn"); },
                                                 mdl::AsyncExec::kNextTurn);
    EXPECT_TRUE(order.empty()) << "ran inside the constructor";
    loop.RunPending();
    EXPECT_EQ(order, (std::vector<std::string>{"posted before", "next turn"}));
    // The clock still reads zero and no timer is active, so the callback went through the queue of
    // posted work and not through a very short timer.
    EXPECT_EQ(loop.Now(), 0ms);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
    loop.AdvanceBy(1s);
    EXPECT_EQ(order.size(), 2u);

    int ran = 0;
    auto cancelled = std::make_unique<mdl::AsyncExec>([&] { ++ran; }, mdl::AsyncExec::kNextTurn);
    // This callback is already queued when its owner goes away. It shares the counter with the
    // next object, so if it still ran, the count below would be 2.
    cancelled.reset();
    std::unique_ptr<mdl::AsyncExec> self;
    self = std::make_unique<mdl::AsyncExec>(
        [&] {
            // The increment after the reset still reads the lambda's capture, so the callable has
            // to stay alive until it returns, even though the object that was given it is gone.
            self.reset();
            ++ran;
        },
        mdl::AsyncExec::kNextTurn);
    loop.RunPending();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(self, nullptr);
}

TEST_F(AsyncExecTest, TimersFireInOrderOfExpiry) {
    std::vector<int> order;
    mdl::AsyncExec late([&] { order.push_back(300); }, 300, true);
    mdl::AsyncExec early([&] { order.push_back(100); }, 100, true);
    mdl::AsyncExec repeating([&] { order.push_back(250); }, 250, false);
    // Within 600 ms the repeating timer expires at 250 and 500, its third expiry at 750 being out
    // of reach. The other two fire once at 100 and 300, which gives 100, 250, 300, 250.
    loop.AdvanceBy(600ms);
    EXPECT_EQ(order, (std::vector<int>{100, 250, 300, 250}));
}

TEST_F(AsyncExecTest, SelfDestroyingCallbackStopsTheTimer) {
    for (bool singleShot : {true, false}) {
        int fired = 0;
        std::unique_ptr<mdl::AsyncExec> timer;
        timer = std::make_unique<mdl::AsyncExec>(
            [&] {
                ++fired;
                // The variable is captured by reference and assigned before the loop advances, so
                // the callback finds the finished timer here and not a null pointer.
                timer.reset();
            },
            50, singleShot);
        loop.AdvanceBy(500ms);
        EXPECT_EQ(fired, 1) << singleShot;
        EXPECT_EQ(timer, nullptr);
        EXPECT_EQ(loop.ActiveTimers(), 0u);
    }
}

TEST_F(AsyncExecTest, DestroyedBeforeExpiryNeverFires) {
    int fired = 0;
    auto timer = std::make_unique<mdl::AsyncExec>([&] { ++fired; }, 100, true);
    loop.AdvanceBy(50ms);
    timer.reset();
    loop.AdvanceBy(500ms);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

TEST_F(AsyncExecTest, ThrowingCallbackIsSwallowedAndRepeatingTimerGoesOn) {
    int fired = 0;
    mdl::AsyncExec timer(
        [&] {
            ++fired;
            throw std::runtime_error("boom");
        },
        100, false);
    // Expiries at 100, 200 and 300 ms each throw, so a count of 3 shows that an exception neither
    // leaves the loop nor stops the repetition.
    loop.AdvanceBy(300ms);
    EXPECT_EQ(fired, 3);
}

TEST_F(AsyncExecTest, EmptyCallbackCountsAsAnException) {
    mdl::AsyncExec timer(std::function<void()>(), 10, true);
    // Calling an empty std::function throws std::bad_function_call, which must be swallowed like
    // an exception from the callback itself.
    loop.AdvanceBy(20ms);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

// Uses TEST and not the fixture, so this thread has no loop when the timer is constructed.
TEST(AsyncExecWithoutLoop, ThrowsAsyncExecExceptionNotAStdException) {
    bool caughtAsStd = false;
    bool caught = false;
    try {
        mdl::AsyncExec timer([] {}, 10, true);
    } catch (const std::exception&) {
        // This handler comes first on purpose: if the exception type derived from std::exception,
        // it would be caught here and the test would fail.
        caughtAsStd = true;
    } catch (const mdl::AsyncExecException& e) {
        caught = true;
        const std::string* msg = boost::get_error_info<mdl::err_msg>(e);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(*msg, "Can't SetTimer");
    }
    EXPECT_FALSE(caughtAsStd);
    EXPECT_TRUE(caught);
}

}  // namespace

namespace {

TEST_F(AsyncExecTest, SingleShotIsNotReenteredFromANestedLoop) {
    int fired = 0;
    mdl::AsyncExec timer(
        [&] {
            ++fired;
            // The nested run covers ten times the 10 ms interval, so a one-shot timer still armed
            // during its callback would fire again in here.
            loop.AdvanceBy(100ms);  // what a modal dialog's loop does
        },
        10, true);
    loop.AdvanceBy(50ms);
    EXPECT_EQ(fired, 1);
}

}  // namespace
