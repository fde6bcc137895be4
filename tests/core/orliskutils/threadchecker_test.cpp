/*
 * Calls an object with a checked method from the main thread and from short-lived helper threads,
 * and expects an abort where the caller is not the owner. Calls that succeed run in the parent
 * process and set the owner that the next death assertion depends on, so their order matters. The
 * last test lets threads race for an unbound checker through IsCurrent() instead.
 */
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orliskutils/threadchecker.h"

namespace {

using Binding = orlisk::ThreadChecker::Binding;

// Stands for an engine object with a checked entry point.
class Homed {
public:
    explicit Homed(Binding binding) : checker_(binding) {}
    void Touch() { ORLISK_DCHECK_RUN_ON(checker_); }
    void HandOver() { checker_.Detach(); }

private:
    orlisk::ThreadChecker checker_;
};

// The join ensures that the helper's calls, and any binding they made, are complete before the
// caller goes on.
void OnOtherThread(const std::function<void()>& work) { std::thread(work).join(); }

class ThreadCheckerDeathTest : public ::testing::Test {
protected:
    // The checks fail on threads of their own: re-run the test binary instead of forking a
    // process that has threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadCheckerDeathTest, BoundAtConstructionAnotherThreadAborts) {
    Homed homed(Binding::AtConstruction);
    homed.Touch();
    EXPECT_DEATH(OnOtherThread([&] { homed.Touch(); }),
                 "Homed::Touch\\(\\) called on thread .*, but the object lives on thread");
}

TEST_F(ThreadCheckerDeathTest, BoundOnFirstUseTheFirstThreadOwnsIt) {
    Homed homed(Binding::OnFirstUse);
    OnOtherThread([&] {
        homed.Touch();
        homed.Touch();
    });
    EXPECT_DEATH(homed.Touch(), "Homed::Touch\\(\\) called on thread");
}

TEST_F(ThreadCheckerDeathTest, AHandedOverObjectBelongsToItsNewThreadOnly) {
    Homed homed(Binding::AtConstruction);
    homed.HandOver();
    OnOtherThread([&] { homed.Touch(); });
    EXPECT_DEATH(homed.Touch(), "Homed::Touch\\(\\) called on thread");
    // The aborted call above ran in a child process, so here the checker is still bound to the
    // helper thread. It must be detached again before the main thread can claim it.
    homed.HandOver();
    homed.Touch();
    EXPECT_DEATH(OnOtherThread([&] { homed.Touch(); }), "Homed::Touch\\(\\) called on thread");
}

TEST(ThreadCheckerTest, ConcurrentFirstUsesBindExactlyOneThread) {
    for (int round = 0; round < 50; ++round) {
        orlisk::ThreadChecker checker(Binding::OnFirstUse);
        std::atomic<int> owners = 0;
        std::vector<std::thread> threads;
        // A true result adds 1, so a sum of 1 means one thread won the binding and three were told
        // no.
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { owners += checker.IsCurrent(); });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(owners, 1);
    }
}

}  // namespace
