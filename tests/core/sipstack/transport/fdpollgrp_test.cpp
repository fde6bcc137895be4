#include "sipstack/transport/fdpollgrp.h"

#include <gtest/gtest.h>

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

}  // namespace
