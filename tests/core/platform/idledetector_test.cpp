#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/busmodule.h"
#include "platform/ibusmodule.h"
#include "platform/idledetectorimpl.h"
#include "platform/iidletimesource.h"
#include "platform/linux/xscreensaveridlesource.h"
#include "standinlogind.h"
#include "support/dbussession.h"
#include "support/scopedenv.h"
#include "support/scriptedidlesource.h"
#include "support/virtualeventloop.h"
#include "support/xvfbsession.h"

using namespace std::chrono_literals;
using testsupport::ScriptedIdleSource;
using testsupport::VirtualEventLoop;

namespace {

class IdleDetectorTest : public ::testing::Test {
protected:
    // Declared before the detector, so it is destroyed after it.
    VirtualEventLoop loop;
    // What the scripted source answers; tests change it between ticks, and empty means the source
    // cannot tell.
    std::optional<std::chrono::milliseconds> idle = 0ms;
    // Borrowed: the detector owns the source, so this is good only as long as that detector lives.
    // It is kept to read how often the source was asked.
    ScriptedIdleSource* source = nullptr;
    std::vector<bool> changes;
    std::unique_ptr<IdleDetectorImpl> detector;
    boost::signals2::scoped_connection connection;

    void Create(int pollMs, int thresholdMs) {
        auto owned = std::make_unique<ScriptedIdleSource>(idle);
        source = owned.get();
        detector = std::make_unique<IdleDetectorImpl>(pollMs, thresholdMs, std::move(owned));
        // Assigning a scoped connection drops the one before, so a test may call Create more than
        // once.
        connection = detector->ConnectIdleChanged([this](bool i) { changes.push_back(i); });
    }
};

TEST_F(IdleDetectorTest, GoesIdleAtTheThresholdAndBackOnInput) {
    Create(1000, 60000);
    idle = 59999ms;
    loop.AdvanceBy(1000ms);
    EXPECT_FALSE(detector->IsIdle());
    idle = 60000ms;
    loop.AdvanceBy(1000ms);
    EXPECT_TRUE(detector->IsIdle());
    // A further tick while idle must not report a second change; the list at the end holds just
    // one true.
    idle = 61000ms;
    loop.AdvanceBy(1000ms);
    idle = 20ms;
    loop.AdvanceBy(1000ms);
    EXPECT_FALSE(detector->IsIdle());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// While the user is active nothing can turn idle before the threshold less the idle time already
// seen: the desktop is not asked in between, and is asked again when it could turn.
TEST_F(IdleDetectorTest, AnActiveDesktopIsAskedAgainOnlyWhenTheThresholdCanBeReached) {
    Create(1000, 60000);
    idle = 0ms;
    loop.AdvanceBy(1000ms);
    EXPECT_EQ(source->asked, 1);
    // The answer of 0 ms at the first tick puts the next question 60000 ms away, so it is due at
    // 61000 ms of loop time.
    loop.AdvanceBy(59999ms);
    EXPECT_EQ(source->asked, 1);
    // Input 30 s ago: the threshold is 30 s away.
    idle = 30000ms;
    loop.AdvanceBy(1ms);
    EXPECT_EQ(source->asked, 2);
    EXPECT_FALSE(detector->IsIdle());
    loop.AdvanceBy(29999ms);
    EXPECT_EQ(source->asked, 2);
    idle = 60000ms;
    loop.AdvanceBy(1ms);
    EXPECT_TRUE(detector->IsIdle());
    // Idle: asked every interval, to see the user come back at once.
    idle = 5ms;
    loop.AdvanceBy(1000ms);
    // The four questions fall at 1000, 61000, 91000 and 92000 ms.
    EXPECT_EQ(source->asked, 4);
    EXPECT_FALSE(detector->IsIdle());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(IdleDetectorTest, NoCheckBeforeTheFirstTickAndShortIntervalsBecome50Ms) {
    Create(10, 0);
    EXPECT_EQ(source->asked, 0);
    loop.AdvanceBy(49ms);
    EXPECT_EQ(source->asked, 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(source->asked, 1);
}

TEST_F(IdleDetectorTest, ZeroOrNegativeThresholdIsIdleAtOnceAndForever) {
    for (int threshold : {0, -5}) {
        // Both thresholds run in one fixture, so the change seen for 0 must not count for -5.
        changes.clear();
        Create(1000, threshold);
        idle = 0ms;
        loop.AdvanceBy(5000ms);
        EXPECT_TRUE(detector->IsIdle());
        // Five intervals pass but the change is reported once.
        EXPECT_EQ(changes, std::vector<bool>{true});
    }
}

TEST_F(IdleDetectorTest, TicksWhereTheSourceCannotTellKeepTheState) {
    Create(1000, 1000);
    idle = 5000ms;
    loop.AdvanceBy(1000ms);
    idle.reset();
    // Three intervals without an answer neither end the idle state nor add a change.
    loop.AdvanceBy(3000ms);
    EXPECT_TRUE(detector->IsIdle());
    EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST(IdleDetectorWithoutSource, StaysActive) {
    VirtualEventLoop loop;
    // With threshold 0 any answer would mean idle, so staying active shows that a null source
    // counts as no answer.
    IdleDetectorImpl detector(1000, 0, nullptr);
    loop.AdvanceBy(10s);
    EXPECT_FALSE(detector.IsIdle());
}

TEST(XScreenSaverIdleSource, ReadsTheIdleTimeOfARealXServer) {
    testsupport::XvfbSession x(testsupport::XvfbSession::Options{.windowManager = false});
    auto source = XScreenSaverIdleSource::Open();
    ASSERT_NE(source, nullptr);
    const auto idle = source->IdleTime();
    ASSERT_TRUE(idle.has_value());
    // The real server's idle time is not under the test's control, so only its sign is checked.
    EXPECT_GE(idle->count(), 0);
}

TEST(XScreenSaverIdleSource, NoDisplayNoSource) {
    testsupport::ScopedEnv env;
    env.Unset("DISPLAY");
    EXPECT_EQ(XScreenSaverIdleSource::Open(), nullptr);
}

// Runs in a fresh process (a threadsafe death-test child re-runs the binary): a detector that
// finds no display leaves libX11 unloaded.
void LookForAnIdleSourceWithoutADisplay() {
    unsetenv("DISPLAY");
    // Each exit code names its outcome: 2 for a source found without a display, 3 for the library
    // loaded, 0 for success.
    if (XScreenSaverIdleSource::Open()) std::exit(2);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libX11") != std::string::npos) std::exit(3);
    }
    std::exit(0);
}

TEST(XScreenSaverIdleSourceDeathTest, NoDisplayLoadsNoXLibrary) {
    // A plain fork would inherit libraries that earlier tests loaded into this process, and the
    // child would find libX11 for the wrong reason.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LookForAnIdleSourceWithoutADisplay(), ::testing::ExitedWithCode(0), "");
}

TEST(CreateIdleDetector, AsksTheXServerWhereThereIsOne) {
    testsupport::XvfbSession x(testsupport::XvfbSession::Options{.windowManager = false});
    VirtualEventLoop loop;
    // Threshold 0 turns any answer into idle, so the result shows only that some source answered.
    auto detector = CreateIdleDetector(1000, 0);
    loop.AdvanceBy(1000ms);
    EXPECT_TRUE(detector->IsIdle());
}

TEST(CreateIdleDetector, WithNeitherSourceReportsNotIdle) {
    testsupport::ScopedEnv env;
    // Both ways to a source are cut: the display for the X server, the system bus for logind.
    env.Unset("DISPLAY");
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket");
    VirtualEventLoop loop;
    auto detector = CreateIdleDetector(1000, 0);
    loop.AdvanceBy(5000ms);
    EXPECT_FALSE(detector->IsIdle());
}

// Microseconds on the monotonic clock: 2 s and 500000 ns give 2000500.
std::uint64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::unique_ptr<IIdleTimeSource> OpenLogindIdleSource() {
    const orlisk::IBusModule* bus = orlisk::BusModule();
    // Throws rather than returning null, because a missing module would otherwise pass for the
    // missing source that one test expects.
    if (bus == nullptr) throw std::runtime_error("no bus module");
    return bus->OpenLogindIdleSource();
}

TEST(LogindIdleSource, CountsFromWhenTheSessionWasMarkedIdle) {
    StandInLogind logind;
    auto source = OpenLogindIdleSource();
    ASSERT_NE(source, nullptr);
    // A session not marked idle answers zero, not empty.
    EXPECT_EQ(source->IdleTime(), 0ms);
    // Marked idle 90 s ago. The clock only moves on from here, so 90000 ms is a firm lower bound,
    // while the upper one leaves 10 s for a slow machine.
    logind.SetIdleHint(true, MonotonicUs() - 90000000u);
    const auto idle = source->IdleTime();
    ASSERT_TRUE(idle.has_value());
    EXPECT_GE(*idle, 90000ms);
    EXPECT_LT(*idle, 100000ms);
}

TEST(LogindIdleSource, NoSystemBusNoSource) {
    testsupport::ScopedEnv env;
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket");
    EXPECT_EQ(OpenLogindIdleSource(), nullptr);
}

}  // namespace
