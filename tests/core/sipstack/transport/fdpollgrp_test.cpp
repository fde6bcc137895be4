#include "sipstack/transport/fdpollgrp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>

namespace {

using namespace std::chrono_literals;

// A handler that posts itself again as soon as it runs, as a read on a socket that never runs
// dry does, up to `limit` runs.
void Chain(sip::FdPollGrp& group, int& runs, int limit) {
    if (++runs < limit) {
        boost::asio::post(group.io(), [&group, &runs, limit] { Chain(group, runs, limit); });
    }
}

TEST(FdPollGrpTest, AnEventSourceThatNeverRunsDryYieldsAfterOnePass) {
    sip::FdPollGrp group;
    int runs = 0;
    constexpr int kLimit = 100000;
    boost::asio::post(group.io(), [&] { Chain(group, runs, kLimit); });

    const struct { std::chrono::milliseconds wait; } cases[] = {{0ms}, {20ms}};
    int before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait.count());
        EXPECT_EQ(group.waitAndProcess(c.wait), sip::FdPollGrp::kMaxHandlersPerPass);
        EXPECT_EQ(runs - before, static_cast<int>(sip::FdPollGrp::kMaxHandlersPerPass));
        before = runs;
    }
    // Pass after pass the source is served to its end, then the wait finds nothing.
    while (group.waitAndProcess(0ms) != 0) {
    }
    EXPECT_EQ(runs, kLimit);
    EXPECT_EQ(group.waitAndProcess(0ms), 0u);
}

// The sleeps the calling thread has taken so far (voluntary context switches).
long Sleeps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// With nothing to do the stack thread sleeps its whole wait in one go: no wake-up each second
// on the way to a timer seconds away.
TEST(FdPollGrpTest, AWaitWithNothingToDoIsOneSleep) {
    sip::FdPollGrp group;
    const long before = Sleeps();
    EXPECT_EQ(group.waitAndProcess(2100ms), 0u);
    EXPECT_LE(Sleeps() - before, 1);
}

// An event ends the wait early; its handler is counted, the wait's own deadline is not, and the
// deadline leaves nothing behind for the next pass to run.
TEST(FdPollGrpTest, AnEventEndsTheWaitAndIsTheOnlyHandlerCounted) {
    sip::FdPollGrp group;
    bool ran = false;
    boost::asio::post(group.io(), [&] { ran = true; });
    EXPECT_EQ(group.waitAndProcess(10000ms), 1u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(group.waitAndProcess(0ms), 0u);
}

}  // namespace
