#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "orliskutils/threadchecker.h"

#ifndef NDEBUG
#error "this test is built as a release build would be (NDEBUG)"
#endif

namespace {

// Release builds pay nothing for the checks: no state, no call, no abort on a wrong thread.
TEST(ThreadCheckerReleaseTest, ChecksCompileAway) {
    static_assert(std::is_empty_v<orlisk::ThreadChecker>);
    struct Homed {
        orlisk::ThreadChecker checker;
        void Touch() { ORLISK_DCHECK_RUN_ON(checker); }
    } homed;
    homed.Touch();
    std::thread([&] { homed.Touch(); }).join();
    EXPECT_TRUE(homed.checker.IsCurrent());
}

}  // namespace
