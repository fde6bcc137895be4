/*
 * Pins GetRandomNumber(n) to the closed range 0 to n, with an exception for a negative bound. The
 * range checks are statistical: they loop so often that an even draw has almost no chance of
 * missing a value. The last test repeats the range check from four threads at once.
 */
#include "orliskutils/randomnumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orlisk;

namespace {

TEST(GetRandomNumber, ZeroBoundGivesZero) {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(GetRandomNumber(0), 0);
}

TEST(GetRandomNumber, StaysInRangeAndReachesEveryValue) {
    for (const int n : {1, 2, 6, 9}) {
        // The bound is inclusive, so n = 9 needs ten counters, indices 0 to 9.
        std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
        for (int i = 0; i < 2000; ++i) {
            const int value = GetRandomNumber(n);
            ASSERT_GE(value, 0);
            ASSERT_LE(value, n);
            ++seen[static_cast<std::size_t>(value)];
        }
        // With 2000 draws over at most 10 values, a missing value means a broken draw.
        for (int count : seen) EXPECT_GT(count, 0) << "n=" << n;
    }
}

TEST(GetRandomNumber, LargestBoundStaysInRange) {
    // INT_MAX + 1 does not fit in an int, so a range size computed that way would overflow here.
    bool sawUpperHalf = false;
    for (int i = 0; i < 200; ++i) {
        const int value = GetRandomNumber(INT_MAX);
        ASSERT_GE(value, 0);
        sawUpperHalf |= value > INT_MAX / 2;
    }
    EXPECT_TRUE(sawUpperHalf);
}

TEST(GetRandomNumber, RefusesANegativeBound) {
    EXPECT_THROW(GetRandomNumber(-1), std::invalid_argument);
}

TEST(GetRandomNumber, MayBeCalledFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                const int value = GetRandomNumber(99);
                if (value < 0 || value > 99) ADD_FAILURE() << value;
            }
        });
    }
    // Destroying a joinable std::thread terminates the program, so join before the vector goes.
    for (auto& thread : threads) thread.join();
}

}  // namespace
