#include "engine/core/safesessionmodification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "sipstack/dum/usageuseexception.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

// A modification that the dialog layer refuses a given number of times, recording the virtual
// time of each attempt.
class SafeSessionModificationTest : public ::testing::Test {
protected:
    std::unique_ptr<SafeSessionModification> Start(int refusals) {
        return std::make_unique<SafeSessionModification>(
            [this, refusals] {
                attempts.push_back(loop.Now());
                if (static_cast<int>(attempts.size()) <= refusals) {
                    throw sip::UsageUseException("an offer is still unanswered");
                }
            },
            [this] { ++giveUps; });
    }

    testsupport::VirtualEventLoop loop;
    std::vector<std::chrono::milliseconds> attempts;
    int giveUps = 0;
};

TEST_F(SafeSessionModificationTest, ARefusedModificationIsTriedNineTimesWithDoublingDelays) {
    auto modification = Start(1000);
    loop.AdvanceBy(120s);
    const std::vector<std::chrono::milliseconds> expected = {
        0ms, 200ms, 600ms, 1400ms, 3000ms, 6200ms, 12600ms, 25400ms, 51000ms};
    EXPECT_EQ(attempts, expected);
    EXPECT_EQ(giveUps, 1);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

TEST_F(SafeSessionModificationTest, SuccessEndsTheRetriesWithoutGivingUp) {
    for (int refusals : {0, 2}) {
        attempts.clear();
        auto modification = Start(refusals);
        loop.AdvanceBy(120s);
        EXPECT_EQ(attempts.size(), static_cast<std::size_t>(refusals + 1)) << refusals;
        EXPECT_EQ(giveUps, 0);
        EXPECT_EQ(loop.ActiveTimers(), 0u);
    }
}

TEST_F(SafeSessionModificationTest, DestroyingItCancelsTheRetry) {
    auto modification = Start(1000);
    modification.reset();
    loop.AdvanceBy(120s);
    EXPECT_EQ(attempts.size(), 1u);
    EXPECT_EQ(giveUps, 0);
}

TEST_F(SafeSessionModificationTest, OtherFailuresOfTheFirstAttemptReachTheCreator) {
    EXPECT_THROW(SafeSessionModification([] { throw std::runtime_error("no session"); }, [] {}),
                 std::runtime_error);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

TEST_F(SafeSessionModificationTest, TheGiveUpActionMayDestroyIt) {
    std::unique_ptr<SafeSessionModification> modification;
    modification = std::make_unique<SafeSessionModification>(
        [] { throw sip::UsageUseException("glare"); }, [&] { modification.reset(); });
    loop.AdvanceBy(120s);
    EXPECT_EQ(modification, nullptr);
}

}  // namespace
}  // namespace mdl
