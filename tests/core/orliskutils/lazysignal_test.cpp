#include "orliskutils/lazysignal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Counts the allocations of the calling thread while a test asks for it: what an unheard signal
// costs is what it allocates.
namespace {
thread_local bool g_counting = false;
thread_local int g_allocations = 0;

class AllocationCount {
public:
    AllocationCount() {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationCount() { g_counting = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    int Made() const { return g_allocations; }
};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace orlisk {
namespace {

TEST(LazySignalTest, NeverConnectedSignalAllocatesNothingWhenMadeEmittedOrAsked) {
    const AllocationCount count;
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
