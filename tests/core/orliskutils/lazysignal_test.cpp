#include "orliskutils/lazysignal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocationwatch.h"

namespace orlisk {
namespace {

TEST(LazySignalTest, NeverConnectedSignalAllocatesNothingWhenMadeEmittedOrAsked) {
    const testsupport::AllocationWatch count;
    {
        LazySignal<void(const std::string&)> signal;
        signal(std::string(3, 'x'));
        EXPECT_TRUE(signal.empty());
        EXPECT_EQ(signal.num_slots(), 0u);
    }
    EXPECT_EQ(count.Made(), 0);
}

TEST(LazySignalTest, SlotsConnectedLaterHearEveryEmissionInOrderUntilDisconnected) {
    LazySignal<void(int)> signal;
    std::vector<std::string> heard;
    signal(1);
    auto back = signal.connect([&](int n) { heard.push_back("back " + std::to_string(n)); });
    const boost::signals2::scoped_connection front = signal.connect(
        [&](int n) { heard.push_back("front " + std::to_string(n)); }, boost::signals2::at_front);
    signal(2);
    back.disconnect();
    signal(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"front 2", "back 2", "front 3"}));
    EXPECT_EQ(signal.num_slots(), 1u);
    EXPECT_FALSE(signal.empty());
}

TEST(LazySignalTest, SlotConnectedDuringAnEmissionHearsTheNextOne) {
    LazySignal<void()> signal;
    int late = 0;
    boost::signals2::scoped_connection added;
    const boost::signals2::scoped_connection first = signal.connect([&] {
        if (!added.connected()) added = signal.connect([&] { ++late; });
    });
    signal();
    EXPECT_EQ(late, 0);
    signal();
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace orlisk
