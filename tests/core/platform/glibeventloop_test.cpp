#include "platform/linux/glibeventloop.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using orlisk::GlibEventLoop;

namespace {

// Each test runs its own context, so nothing leaks into the thread's default one.
struct GlibEventLoopTest : ::testing::Test {
    GlibEventLoopTest()
        : context(g_main_context_new()), loop(std::make_unique<GlibEventLoop>(context)) {}
    ~GlibEventLoopTest() override {
        loop.reset();
        g_main_context_unref(context);
    }
    GMainContext* context;
    std::unique_ptr<GlibEventLoop> loop;
};

TEST_F(GlibEventLoopTest, BecomesTheCurrentLoopOfItsThread) {
    EXPECT_EQ(orlisk::IEventLoop::Current(), loop.get());
    EXPECT_TRUE(loop->IsLoopThread());
    std::thread([&] { EXPECT_FALSE(loop->IsLoopThread()); }).join();
    loop.reset();
    EXPECT_EQ(orlisk::IEventLoop::Current(), nullptr);
}

TEST_F(GlibEventLoopTest, PostRunsLaterInOrderAndNeverInsideThePost) {
    std::vector<int> ran;
    loop->Post([&] {
        ran.push_back(1);
        loop->Post([&] { ran.push_back(3); });
        EXPECT_EQ(ran.size(), 1u);
    });
    loop->Post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(loop->RunUntil([&] { return ran.size() == 3; }, 2s));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A chain of next turns (a call's hang-up posting its clean-up, which posts the manager's
// report) runs in one iteration of the loop, not one wake-up each.
TEST_F(GlibEventLoopTest, WhatPostedCallbacksPostRunsInTheSameIteration) {
    std::vector<int> ran;
    loop->Post([&] {
        ran.push_back(1);
        loop->Post([&] {
            ran.push_back(3);
            loop->Post([&] { ran.push_back(4); });
        });
    });
    loop->Post([&] { ran.push_back(2); });
    g_main_context_iteration(context, FALSE);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

// A posted callback may wait in a nested loop (a modal dialog, a bounded shut-down) for what it
// posts; work that keeps posting itself lets a due timer in.
TEST_F(GlibEventLoopTest, PostsRunInsideANestedLoopAndAPostLoopLetsATimerIn) {
    bool answered = false, waited = false;
    loop->Post([&] {
        loop->Post([&] { answered = true; });
        waited = loop->RunUntil([&] { return answered; }, 2s);
    });
    EXPECT_TRUE(loop->RunUntil([&] { return waited; }, 3s));

    constexpr int kLimit = 100000;
    bool fired = false;
    int runs = 0;
    loop->StartTimer(0ms, false, [&] { fired = true; });
    std::function<void()> again = [&] {
        if (!fired && ++runs < kLimit) loop->Post(again);
    };
    loop->Post(again);
    EXPECT_TRUE(loop->RunUntil([&] { return fired; }, 3s));
    EXPECT_LT(runs, kLimit) << "the timer waited for the posts to stop";
}

TEST_F(GlibEventLoopTest, PostsFromAnotherThreadRunInPostingOrder) {
    constexpr int kCount = 1000;
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) loop->Post([&ran, i] { ran.push_back(i); });
    });
    EXPECT_TRUE(loop->RunUntil([&] { return ran.size() == kCount; }, 5s));
    worker.join();
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(ran[i], i);
}

// GTK's paint runs from a source at this priority (GDK_PRIORITY_REDRAW).
constexpr int kPaintPriority = G_PRIORITY_HIGH_IDLE + 20;

// A paint the toolkit scheduled, as a widget's invalidation schedules it.
void SchedulePaint(GMainContext* context, std::vector<std::string>& ran) {
    GSource* paint = g_idle_source_new();
    g_source_set_priority(paint, kPaintPriority);
    g_source_set_callback(
        paint,
        [](gpointer data) -> gboolean {
            static_cast<std::vector<std::string>*>(data)->push_back("paint");
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    g_source_attach(paint, context);
    g_source_unref(paint);
}

// Work posted for the idle turn yields to a due paint and to ordinary posts, keeps its own
// order, and what it schedules itself comes after the paint it asked for.
TEST_F(GlibEventLoopTest, IdlePostsRunAfterDuePaintsAndPostsInTheirOwnOrder) {
    std::vector<std::string> ran;
    loop->PostIdle([&] {
        ran.push_back("slice 1");
        SchedulePaint(context, ran);
        loop->PostIdle([&] { ran.push_back("slice 2"); });
    });
    loop->PostIdle([&] { ran.push_back("slice 1b"); });
    loop->Post([&] { ran.push_back("post"); });
    SchedulePaint(context, ran);
    EXPECT_TRUE(loop->RunUntil([&] { return ran.size() == 6; }, 2s));
    EXPECT_EQ(ran, (std::vector<std::string>{"post", "paint", "slice 1", "slice 1b", "paint",
                                             "slice 2"}));
}

TEST_F(GlibEventLoopTest, TimersFireAndStopTimerCancels) {
    int oneShot = 0, repeating = 0, cancelled = 0;
    loop->StartTimer(20ms, false, [&] { ++oneShot; });
    const auto repeatingId = loop->StartTimer(10ms, true, [&] { ++repeating; });
    const auto cancelledId = loop->StartTimer(10ms, false, [&] { ++cancelled; });
    loop->StopTimer(cancelledId);
    EXPECT_TRUE(loop->RunUntil([&] { return oneShot == 1 && repeating >= 3; }, 5s));
    loop->StopTimer(repeatingId);
    const int seen = repeating;
    loop->RunUntil([] { return false; }, 60ms);
    EXPECT_EQ(repeating, seen);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(cancelled, 0);
}

// RunFor keeps dispatching (posts from other threads, timers) for its whole span and returns at
// its end, with nothing that would end it early.
TEST_F(GlibEventLoopTest, RunForDispatchesTheLoopsWorkForItsWholeSpan) {
    std::atomic<int> posted{0};
    int ticks = 0;
    const auto id = loop->StartTimer(10ms, true, [&] { ++ticks; });
    std::thread worker([&] { loop->Post([&] { ++posted; }); });
    const auto start = std::chrono::steady_clock::now();
    loop->RunFor(200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    worker.join();
    loop->StopTimer(id);
    EXPECT_EQ(posted, 1);
    EXPECT_GE(ticks, 3);
}

TEST_F(GlibEventLoopTest, RepeatingTimerMayStopItself) {
    int fired = 0;
    orlisk::IEventLoop::TimerId id = 0;
    id = loop->StartTimer(5ms, true, [&] {
        ++fired;
        loop->StopTimer(id);
    });
    loop->RunUntil([] { return false; }, 100ms);
    EXPECT_EQ(fired, 1);
}

// Every iteration of a context visits each of its sources: a program keeps hundreds of timers
// waiting (one per request remembered for half a minute), so they must not each be one.
TEST_F(GlibEventLoopTest, WaitingTimersAddNoSourcesToTheContext) {
    const auto probe = [&] {
        GSource* source = g_idle_source_new();
        const guint id = g_source_attach(source, context);
        g_source_destroy(source);
        g_source_unref(source);
        return id;
    };
    const guint before = probe();
    std::vector<orlisk::IEventLoop::TimerId> ids;
    for (int i = 0; i < 500; ++i) ids.push_back(loop->StartTimer(1h + i * 1ms, i % 2 == 0, [] {}));
    EXPECT_EQ(probe(), before + 1);
    for (const auto id : ids) loop->StopTimer(id);
}

// Timers due at one iteration fire in order of expiry, and one stopped by an earlier callback of
// that iteration does not fire.
TEST_F(GlibEventLoopTest, TimersDueTogetherFireByExpiryAndAStoppedOneNever) {
    std::vector<int> order;
    orlisk::IEventLoop::TimerId third = 0;
    loop->StartTimer(12ms, false, [&] { order.push_back(2); });
    loop->StartTimer(10ms, false, [&] {
        order.push_back(1);
        loop->StopTimer(third);
    });
    third = loop->StartTimer(14ms, false, [&] { order.push_back(3); });
    loop->StartTimer(16ms, false, [&] { order.push_back(4); });
    // Nothing dispatched until all four are due.
    std::this_thread::sleep_for(30ms);
    loop->RunUntil([&] { return order.size() >= 3; }, 200ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
}

// A timer's callback that runs a nested loop (a modal dialog) does not hold up the other timers,
// and is not itself fired again inside it.
TEST_F(GlibEventLoopTest, OtherTimersFireInANestedLoopThatATimerRuns) {
    int outer = 0, ticks = 0;
    const auto tick = loop->StartTimer(5ms, true, [&] { ++ticks; });
    loop->StartTimer(1ms, true, [&] {
        if (++outer > 1) return;
        loop->RunUntil([&] { return ticks >= 3; }, 2s);
    });
    loop->RunUntil([&] { return ticks >= 3; }, 3s);
    loop->StopTimer(tick);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(outer, 1) << "fired again inside its own nested loop";
}

TEST_F(GlibEventLoopTest, PostAfterDestructionIsRefusedWithoutRunning) {
    std::atomic<int> ran = 0;
    loop->Post([&] { ++ran; });
    loop->PostIdle([&] { ++ran; });
    const auto handle = loop->GetHandle();
    loop.reset();  // drops the queued calls
    EXPECT_FALSE(handle->Post([&] { ++ran; }));
    EXPECT_FALSE(handle->PostIdle([&] { ++ran; }));
    GlibEventLoop again(context);
    again.RunUntil([] { return false; }, 30ms);
    EXPECT_EQ(ran, 0);
}

#ifdef NDEBUG
constexpr bool kThreadChecks = false;
#else
constexpr bool kThreadChecks = true;
#endif

using GlibEventLoopDeathTest = GlibEventLoopTest;

TEST_F(GlibEventLoopDeathTest, LoopBoundCallsFromAnotherThreadAreCaughtInDebugBuilds) {
    if (!kThreadChecks) GTEST_SKIP() << "thread checks are compiled into debug builds only";
    EXPECT_DEATH(std::thread([&] { loop->StartTimer(1ms, false, [] {}); }).join(),
                 "loop thread only");
    const auto id = loop->StartTimer(1h, false, [] {});
    EXPECT_DEATH(std::thread([&] { loop->StopTimer(id); }).join(), "loop thread only");
    EXPECT_DEATH(std::thread([&] { loop->RunUntil([] { return true; }, 1ms); }).join(),
                 "loop thread only");
}

}  // namespace
