#include "sipstack/transport/stackloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>

using namespace std::chrono_literals;

namespace {

#ifdef NDEBUG
constexpr bool kThreadChecks = false;
#else
constexpr bool kThreadChecks = true;
#endif

TEST(StackLoop, ABindingMakesItsThreadTheLoopsThreadUntilItGoes) {
    boost::asio::io_context io;
    sip::StackLoop loop(io);
    EXPECT_TRUE(loop.IsLoopThread()) << "the creating thread, until another binds it";
    std::atomic<bool> onStackThread = false;
    std::atomic<bool> bound = false;
    std::atomic<bool> release = false;
    std::thread stackThread([&] {
        sip::StackLoop::Binding binding(loop);
        onStackThread = loop.IsLoopThread() && orlisk::IEventLoop::Current() == &loop;
        bound = true;
        while (!release) std::this_thread::yield();
    });
    while (!bound) std::this_thread::yield();
    EXPECT_TRUE(onStackThread);
    EXPECT_FALSE(loop.IsLoopThread()) << "bound to the stack thread";
    release = true;
    stackThread.join();
    EXPECT_TRUE(loop.IsLoopThread()) << "back with its owner, who takes it apart";
    EXPECT_NE(orlisk::IEventLoop::Current(), &loop);
}

TEST(StackLoop, HandlePostsDuringDestructionAreRefusedSafely) {
    // A thread keeps posting through the handle while loops are destroyed under it: the handle is
    // closed before any part of the loop goes.
    for (int round = 0; round < 200; ++round) {
        boost::asio::io_context io;
        auto loop = std::make_unique<sip::StackLoop>(io);
        auto handle = loop->GetHandle();
        std::atomic<bool> started = false;
        std::thread poster([&] {
            started = true;
            while (handle->Post([] {})) {
            }
        });
        while (!started) std::this_thread::yield();
        loop.reset();
        poster.join();
        EXPECT_FALSE(handle->Post([] {}));
    }
}

TEST(StackLoopDeathTest, TimersFromAnotherThreadAreCaughtInDebugBuilds) {
    if (!kThreadChecks) GTEST_SKIP() << "thread checks are compiled into debug builds only";
    boost::asio::io_context io;
    sip::StackLoop loop(io);
    EXPECT_DEATH(std::thread([&] { loop.StartTimer(1ms, false, [] {}); }).join(),
                 "loop thread only");
    const auto id = loop.StartTimer(1h, false, [] {});
    EXPECT_DEATH(std::thread([&] { loop.StopTimer(id); }).join(), "loop thread only");
    EXPECT_DEATH(std::thread([&] { loop.processTimers(); }).join(), "loop thread only");
}

}  // namespace
