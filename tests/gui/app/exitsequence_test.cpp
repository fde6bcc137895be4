/*
 * Drives ExitSequence over a live signed-in account and watches it through counters that its hooks
 * raise. Request closes the windows and stops the account; leaving the loop comes later, so each
 * test waits with Await until a counter moves and then checks how the end was reached. The
 * registrar is left running, terminated or frozen to give an ordinary, a bounded and a forced end.
 */
#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/exitsequence.h"
#include "engine/account/useraccount.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using namespace std::chrono_literals;

// Alice signed in to the lab with the real engine, and the exit sequence over her account.
class ExitSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
        // Without a binding here, the later check that none is left would pass even if no
        // un-REGISTER were sent.
        ASSERT_FALSE(registrar.Bindings("alice").empty());
    }

    ExitSequence::Hooks Hooks() {
        return {.closeWindows = [this] { ++windowsClosed; },
                .leaveLoop = [this] { ++loopsLeft; },
                .exitCommand = [this] { ++exitCommands; }};
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    // Built from the three members above, so it must stay declared after them; it is then also
    // destroyed before them.
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    int windowsClosed = 0, loopsLeft = 0, exitCommands = 0;
};

TEST_F(ExitSequenceTest, StopsTheAccountSoItUnregistersAndOnlyThenLeavesTheLoop) {
    ExitSequence exit(alice.Account(), Hooks());
    exit.Request();
    exit.Request();  // a second exit command while exiting changes nothing
    EXPECT_EQ(windowsClosed, 1);
    EXPECT_TRUE(exit.IsExiting());
    EXPECT_EQ(loopsLeft, 0) << "the loop waits for the account";
    ASSERT_TRUE(alice.Await([&] { return loopsLeft > 0; }, 10s));
    // Await returns at the first leave; the exact count shows that the second Request added none.
    EXPECT_EQ(loopsLeft, 1);
    EXPECT_FALSE(exit.IsExiting());
    EXPECT_FALSE(exit.WasForced());
    EXPECT_EQ(exitCommands, 0);
    EXPECT_TRUE(registrar.Bindings("alice").empty()) << "no un-REGISTER";
}

TEST_F(ExitSequenceTest, EndsWithinTheBoundWhenTheRegistrarIsGone) {
    registrar.Process().Terminate();
    ExitSequence exit(alice.Account(), Hooks());
    const auto start = std::chrono::steady_clock::now();
    exit.Request();
    ASSERT_TRUE(alice.Await([&] { return loopsLeft > 0; }, 15s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LE(took, ExitSequence::kStopBound + 1500ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(loopsLeft, 1);
}

TEST_F(ExitSequenceTest, ForcesTheAccountToStopWhenTheRegistrarHangs) {
    // A registrar that takes the un-REGISTER and never answers.
    ASSERT_EQ(kill(-registrar.Process().Pid(), SIGSTOP), 0);
    constexpr auto bound = 2s;
    ExitSequence exit(alice.Account(), Hooks(), bound);
    const auto start = std::chrono::steady_clock::now();
    exit.Request();
    ASSERT_TRUE(alice.Await([&] { return loopsLeft > 0; }, 10s));
    const auto took = std::chrono::steady_clock::now() - start;
    // The negative pid addresses the process group, so what the SIGSTOP froze runs again before
    // teardown.
    kill(-registrar.Process().Pid(), SIGCONT);
    EXPECT_TRUE(exit.WasForced());
    // With a 2 s bound the end must fall between 2 and 3.5 s; sooner would mean the account was
    // not given its full time.
    EXPECT_GE(took, bound);
    EXPECT_LE(took, bound + 1500ms);
    EXPECT_EQ(loopsLeft, 1);
}

TEST_F(ExitSequenceTest, AnAccountStoppingByItselfAsksForTheExitCommand) {
    ExitSequence exit(alice.Account(), Hooks());
    alice.Account().Stop();
    ASSERT_TRUE(alice.Await([&] { return exitCommands > 0; }, 10s));
    EXPECT_EQ(loopsLeft, 0);
    EXPECT_TRUE(exit.HasAccountStopped());
    // The exit command then finds the account stopped and leaves after a short delay.
    exit.Request();
    // Still zero, since the leave is not made inside Request.
    EXPECT_EQ(loopsLeft, 0);
    ASSERT_TRUE(alice.Await([&] { return loopsLeft > 0; }, 3s));
    EXPECT_FALSE(exit.WasForced());
}

}  // namespace
