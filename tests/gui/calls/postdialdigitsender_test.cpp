// Digits dialled after a pause reach baresip over a real call through the lab registrar: the
// engine without windows calls baresip, the sender plays the digits once the call connects, and
// baresip's log shows the RFC 4733 events it received, in order. A number typed as the contacts
// and log tabs call it goes through the user interface's call manager the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "calls/callmanager.h"
#include "calls/calltypednumber.h"
#include "calls/postdialdigitsender.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "headlessphone.h"
#include "platform/asyncexec.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mdl::ILocalCallChannel;

class PostDialLabTest : public ::testing::Test {
protected:
    PostDialLabTest() {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        bob = std::make_unique<e2e::BaresipPhone>(registrar, e2e::BaresipPhone::Options{});
    }

    bool AwaitState(ILocalCallChannel& call, ILocalCallChannel::State state,
                    std::chrono::milliseconds timeout = 30s) {
        return alice->Await([&] { return call.GetState() == state; }, timeout);
    }

    // The events baresip logged receiving, in order.
    std::string ReceivedEvents() const {
        static const std::regex kEvent("received event: '(.)' \\(end=0\\)");
        const std::string log = bob->LogTail(2000);
        std::string events;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), kEvent);
             it != std::sregex_iterator(); ++it)
            events += (*it)[1].str();
        return events;
    }

    std::string Diagnostics() { return bob->LogTail() + "\n" + registrar.Process().LogTail(); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::unique_ptr<e2e::HeadlessPhone> alice =
        std::make_unique<e2e::HeadlessPhone>(loop, lab, registrar, e2e::HeadlessPhone::Options{});
    std::unique_ptr<e2e::BaresipPhone> bob;
    gui::PostDialDigitSender sender;
};

// "1002,123#": the call goes to the number, then after the pause every tone arrives, one after
// the other, while the loop keeps serving its other timers.
TEST_F(PostDialLabTest, DigitsAfterAPauseArriveInOrderWhileTheLoopRuns) {
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_NE(call, nullptr);
    sender.AddDigits(call, L",1x2 3#");
    ASSERT_TRUE(AwaitState(*call, ILocalCallChannel::kConnected)) << Diagnostics();
    const Clock::time_point connected = Clock::now();

    int ticks = 0;
    mdl::AsyncExec ticker([&] { ++ticks; }, 100, false);
    Clock::time_point firstEvent{};
    ASSERT_TRUE(alice->Await(
        [&] {
            if (firstEvent == Clock::time_point{} && !ReceivedEvents().empty())
                firstEvent = Clock::now();
            return ReceivedEvents().size() >= 4;
        },
        20s))
        << ReceivedEvents() << "\n"
        << Diagnostics();
    const auto digitsTook = Clock::now() - connected;

    EXPECT_EQ(ReceivedEvents(), "123#");
    EXPECT_GE(firstEvent - connected,
              std::chrono::milliseconds(gui::PostDialDigitSender::kPauseMs));
    // The loop was never held for long: its 100 ms timer kept firing through the digits.
    EXPECT_GE(ticks, static_cast<int>(digitsTook / 100ms) / 2) << ticks;
    EXPECT_FALSE(sender.HasDigitsFor(call->GetCallId()));
    call->HangupClick();
    EXPECT_TRUE(AwaitState(*call, ILocalCallChannel::kTerminated, 10s));
}

TEST_F(PostDialLabTest, ACallThatEndsDropsTheDigitsLeft) {
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_NE(call, nullptr);
    sender.AddDigits(call, L"4");
    sender.AddDigits(call, L"5pp9");  // replaces the first text
    ASSERT_TRUE(AwaitState(*call, ILocalCallChannel::kConnected)) << Diagnostics();
    ASSERT_TRUE(alice->Await([&] { return ReceivedEvents() == "5"; }, 10s)) << Diagnostics();
    EXPECT_TRUE(sender.HasDigitsFor(call->GetCallId()));
    call->HangupClick();
    ASSERT_TRUE(AwaitState(*call, ILocalCallChannel::kTerminated, 10s));
    EXPECT_TRUE(alice->Await([&] { return !sender.HasDigitsFor(call->GetCallId()); }, 10s));
    alice->Talk(std::chrono::milliseconds(2 * gui::PostDialDigitSender::kPauseMs));
    EXPECT_EQ(ReceivedEvents(), "5");
}

// What the search-or-dial field hands the contacts and log tabs: the number before the pause
// and the digits from the pause on, unless the rest spells more than tones.
TEST(TypedNumber, SplitsAtTheFirstPauseOnlyBeforeTones) {
    const struct {
        const wchar_t* text;
        const wchar_t* number;
        const wchar_t* digits;
    } cases[] = {
        {L"1002", L"1002", L""},
        {L"1002p12#", L"1002", L"p12#"},
        {L"1002,,3 4*", L"1002", L",,3 4*"},
        {L"1002,p", L"1002", L",p"},
        {L"555pizza", L"555pizza", L""},
        {L"1800,CALL", L"1800,CALL", L""},
        {L"p1", L"", L"p1"},
    };
    for (const auto& c : cases) {
        const auto split = gui::SplitTypedNumber(c.text);
        EXPECT_EQ(split.number, c.number) << c.text;
        EXPECT_EQ(split.postDialDigits, c.digits) << c.text;
    }
}

// "1002,4#" typed and entered: the call goes to bob's extension alone, and once bob answers the
// digits follow the pause.
TEST_F(PostDialLabTest, ATypedNumberCallsTheNumberAndPlaysItsDigitsAfterThePause) {
    mdl::CallManager calls(mdl::CallManager::Services{
        .settings = alice->Account().GetSettingsManager(),
        .localCalls = [this] { return &alice->CallManager(); },
        .myCalls = [] { return nullptr; },
        .callControl = [] { return nullptr; },
        .remoteSettings = [] { return nullptr; },
        .cards = {},
        .notices = nullptr,
    });
    ASSERT_TRUE(gui::CallTypedNumber(&alice->Account(), &calls, L"1002,4#"));
    const auto placed = alice->CallManager().GetCalls();
    ASSERT_EQ(placed.size(), 1u);
    const auto call = placed.front();
    EXPECT_EQ(call->GetRemoteNameAddr().uri().user(), "1002");
    ASSERT_TRUE(AwaitState(*call, ILocalCallChannel::kConnected)) << Diagnostics();
    ASSERT_TRUE(alice->Await([&] { return ReceivedEvents().size() >= 2; }, 20s)) << Diagnostics();
    EXPECT_EQ(ReceivedEvents(), "4#");
    call->HangupClick();
    EXPECT_TRUE(AwaitState(*call, ILocalCallChannel::kTerminated, 10s));
}

}  // namespace
