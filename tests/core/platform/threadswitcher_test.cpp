/*
 * Posts calls to a ThreadSwitcher and runs them by driving a VirtualEventLoop on the test thread,
 * which is the owner thread here. The tests cover order, separation between switchers, and what
 * happens to calls once a switcher is closed or destroyed or its loop is gone. A loop has to exist
 * before a switcher is created.
 */
#include "platform/threadswitcher.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using testsupport::VirtualEventLoop;

namespace {

TEST(ThreadSwitcher, RunsWorkerCallsOnTheOwnerThreadInPostingOrder) {
    VirtualEventLoop loop;
    ThreadSwitcher switcher;
    const auto owner = std::this_thread::get_id();
    // Needs no lock: the posted calls run on the owner thread, and the worker itself does not
    // touch the list.
    std::vector<int> ran;
    bool allOnOwner = true;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_TRUE(switcher.Post([&, i] {
                allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
                ran.push_back(i);
            }));
        }
    });
    EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 200; }, 5s));
    worker.join();
    EXPECT_TRUE(allOnOwner);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ran[i], i);
}

TEST(ThreadSwitcher, PostFromTheOwnerThreadRunsLaterNotInside) {
    VirtualEventLoop loop;
    ThreadSwitcher switcher;
    bool ran = false;
    switcher.Post([&] { ran = true; });
    EXPECT_FALSE(ran);
    loop.RunPending();
    EXPECT_TRUE(ran);
}

TEST(ThreadSwitcher, TwoSwitchersNeverRunEachOthersCalls) {
    VirtualEventLoop loop;
    ThreadSwitcher a;
    ThreadSwitcher b;
    EXPECT_NE(a.Name(), b.Name());
    int ranA = 0, ranB = 0;
    a.Post([&] { ++ranA; });
    // Closing one switcher makes its Post return false, while the call already queued on the other
    // still runs.
    b.Close();
    EXPECT_FALSE(b.Post([&] { ++ranB; }));
    loop.RunPending();
    EXPECT_EQ(ranA, 1);
    EXPECT_EQ(ranB, 0);
}

TEST(ThreadSwitcher, QueuedCallsAreDroppedWhenTheSwitcherGoesAway) {
    VirtualEventLoop loop;
    int ran = 0;
    {
        // The inner scope destroys the switcher with two calls queued, one of them an idle call,
        // before the loop gets to run.
        ThreadSwitcher switcher;
        switcher.Post([&] { ++ran; });
        switcher.PostIdle([&] { ++ran; });
    }
    loop.RunPending();
    EXPECT_EQ(ran, 0);
}

TEST(ThreadSwitcher, NameIsPrefixAndUuid) {
    VirtualEventLoop loop;
    ThreadSwitcher switcher;
    EXPECT_EQ(switcher.Name().rfind(L"OrliskDialcraft-", 0), 0u);
    // A UUID in text form has 36 characters, 32 hex digits and 4 hyphens; with the 16 of the
    // prefix the name is 52 long.
    EXPECT_EQ(switcher.Name().size(), std::wstring(L"OrliskDialcraft-").size() + 36);
}

TEST(ThreadSwitcher, NeedsAnEventLoop) { EXPECT_THROW(ThreadSwitcher(), std::runtime_error); }

}  // namespace

namespace {

TEST(ThreadSwitcher, PostsAreRefusedOnceItsLoopIsGone) {
    auto loop = std::make_unique<VirtualEventLoop>();
    ThreadSwitcher switcher;
    // The loop goes before the switcher, the reverse of the other tests. Post from another thread
    // must then report false.
    loop.reset();
    bool ran = false;
    std::thread([&] { EXPECT_FALSE(switcher.Post([&] { ran = true; })); }).join();
    EXPECT_FALSE(ran);
}

}  // namespace
