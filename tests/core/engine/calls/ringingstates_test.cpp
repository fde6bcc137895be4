// An incoming call from its ring to its answer under virtual time: the automatic answer, the
// ring while another call is up, and the answer that first holds the other calls.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/signals2/signal.hpp>

#include "callchannelfixture.h"
#include "engine/core/ilocalcallmanager.h"
#include "sip_manager/ua/session.h"

namespace callstest {
namespace {

using Call = std::shared_ptr<mdl::LocalCallChannel>;

// The calls around the one under test: how many are not on hold, and the hold batches asked
// for, whose outcome the test gives.
class RecordingCallManager final : public mdl::ILocalCallManager {
public:
    unsigned int nonHeld = 1;
    std::vector<std::wstring> holdRequests;
    boost::signals2::signal<void(bool)> holdResult;

    boost::signals2::connection ConnectCallCreated(CallSlot) override { return {}; }
    boost::signals2::connection ConnectCallTerminated(CallSlot) override { return {}; }
    unsigned int GetNonHoldedCallsCount() override { return nonHeld; }
    void HoldCalls(const std::wstring& name) override { holdRequests.push_back(name); }
    boost::signals2::connection ConnectHoldResult(std::function<void(bool)> slot) override {
        return holdResult.connect(std::move(slot));
    }
    mdl::ISessionFactory& GetSessionFactory() override {
        throw std::logic_error("a ringing call makes no SIP sessions of its own");
    }
};

class RingingTest : public CallChannelTest {
protected:
    // An incoming call with an offer, listed by the manager, ringing.
    Call Incoming(int autoAnswerDelayMs = -1) {
        auto sdp = std::make_unique<RecordingSdpChannel>(sent);
        media = sdp.get();
        auto call = Observe(std::make_shared<mdl::LocalCallChannel>(
            L"2", account, alerts, std::move(sdp), L"", autoAnswerDelayMs));
        call->SetLocalCallManager(&manager);
        call->OnOffer(*Request("INVITE"), *Sdp());
        return call;
    }

    RecordingCallManager manager;
};

struct AutoAnswerCase {
    const char* name;
    int delayMs;
    unsigned int nonHeld;  // this call included
    Lines soundOnRing;
    int answeredAfterMs;  // -1: never
};

class AutoAnswerTest : public RingingTest, public testing::WithParamInterface<AutoAnswerCase> {};

TEST_P(AutoAnswerTest, RingsAndAnswersAsTheDelayAndTheOtherCallsAllow) {
    const AutoAnswerCase& c = GetParam();
    manager.nonHeld = c.nonHeld;
    auto call = Incoming(c.delayMs);
    EXPECT_EQ(alerts->heard, c.soundOnRing);
    EXPECT_EQ(sent, (Lines{"read headers", "180"}));
    EXPECT_EQ(heard, (Lines{"status 3"}));
    Forget();
    if (c.answeredAfterMs < 0) {
        Advance(10000);
        EXPECT_EQ(call->GetStateText(), L"Ringing");
        // A tick with another call up only says again that the user is alerted.
        EXPECT_EQ(sent, c.delayMs >= 0 ? Lines{"180"} : Lines{});
        EXPECT_EQ(heard, c.delayMs >= 0 ? Lines{"status 3"} : Lines{});
        return;
    }
    Advance(c.answeredAfterMs - 1);
    EXPECT_EQ(call->GetStateText(), L"Ringing");
    Advance(1);
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_EQ(sent, (Lines{"200 with answer"}));
    EXPECT_EQ(heard, (Lines{"status 5"}));
}

INSTANTIATE_TEST_SUITE_P(
    Delays, AutoAnswerTest,
    testing::Values(AutoAnswerCase{"NeverRingsAndWaits", -1, 1, {"ring"}, -1},
                    // A timer of 0 ms runs after the loop's least interval, 10 ms.
                    AutoAnswerCase{"AtOnceIsSilent", 0, 1, {}, 10},
                    AutoAnswerCase{"AfterThreeSecondsWithItsSound", 3000, 1, {"auto answer"}, 3000},
                    AutoAnswerCase{"NotWhileAnotherCallIsUp", 3000, 2, {"auto answer"}, -1}),
    [](const testing::TestParamInfo<AutoAnswerCase>& info) { return info.param.name; });

// While another call is up the ring is the in-call one, unless the user turned it off.
TEST_F(RingingTest, ASecondCallRingsInCallOrSilentlyAsTheUserChose) {
    struct Row {
        const char* name;
        unsigned int nonHeld;
        const wchar_t* setting;  // null: not set
        Lines sound;
    };
    const Row rows[] = {{"alone", 1, nullptr, {"ring"}},
                        {"second, default", 2, nullptr, {"ring in call"}},
                        {"second, on", 2, L"1", {"ring in call"}},
                        {"second, off", 2, L"0", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.setting != nullptr)
            settings.Seed(L"/general/second-incoming-call-playsound", row.setting);
        manager.nonHeld = row.nonHeld;
        Forget();
        auto call = Incoming();
        EXPECT_EQ(alerts->heard, row.sound);
        // Unsilencing plays the same ring again.
        call->SilenceRingerClick();
        alerts->heard.clear();
        call->UnsilenceRingerClick();
        EXPECT_EQ(alerts->heard, row.sound);
    }
}

// Answering while another call is not on hold first holds it through the manager, showing the
// call as ringing meanwhile; the answer follows the manager's outcome.
TEST_F(RingingTest, AnsweringWhileAnotherCallIsUpHoldsItFirst) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "hold failed");
        manager.nonHeld = 2;
        manager.holdRequests.clear();
        auto call = Incoming();
        Forget();
        call->Answer();
        EXPECT_EQ(heard, (Lines{"status 3"}));
        EXPECT_EQ(alerts->heard, (Lines{"stop"}));
        EXPECT_EQ(manager.holdRequests, (std::vector<std::wstring>{L"2"}));
        EXPECT_EQ(call->GetStateText(), L"Ringing");
        EXPECT_FALSE(call->CanAnswer());
        Forget();
        manager.holdResult(held);
        if (held) {
            EXPECT_EQ(sent, (Lines{"200 with answer"}));
            EXPECT_EQ(heard, (Lines{"status 5"}));
        } else {
            // Back to ringing: the ring, 180 and Ringing again.
            EXPECT_EQ(sent, (Lines{"180"}));
            EXPECT_EQ(heard, (Lines{"status 3"}));
            EXPECT_EQ(alerts->heard, (Lines{"ring in call"}));
            EXPECT_TRUE(call->CanAnswer());
        }
    }
}

// With the only other call already on hold, the manager counts this call alone.
TEST_F(RingingTest, WithTheOtherCallOnHoldTheAnswerIsImmediate) {
    manager.nonHeld = 1;
    auto call = Incoming();
    Forget();
    call->HeadsetAcceptCall();
    EXPECT_TRUE(manager.holdRequests.empty());
    EXPECT_EQ(sent, (Lines{"200 with answer"}));
}

// A manager busy with another batch drops the request and never answers: the call does not
// wait for ever, it rings again.
TEST_F(RingingTest, AHoldOfTheOthersThatNeverEndsGivesUpAndRingsAgain) {
    manager.nonHeld = 2;
    auto call = Incoming();
    call->Answer();
    Forget();
    Advance(39990);
    EXPECT_EQ(heard, Lines{});
    Advance(20);
    EXPECT_EQ(heard, (Lines{"status 3"}));
    EXPECT_EQ(sent, (Lines{"180"}));
    EXPECT_TRUE(call->CanAnswer());
    // The late outcome of the dropped request changes nothing.
    manager.holdResult(true);
    EXPECT_EQ(call->GetStateText(), L"Ringing");
}

TEST_F(RingingTest, AHangupWhileTheOthersAreHeldDeclinesTheCall) {
    manager.nonHeld = 2;
    auto call = Incoming();
    call->Answer();
    Forget();
    call->HeadsetTerminateCall();
    EXPECT_EQ(heard, (Lines{"status 12"}));
    Advance(10);
    EXPECT_EQ(sent, (Lines{"603"}));
    manager.holdResult(true);
    EXPECT_EQ(call->GetStateText(), L"Declining call");
}

// A call whose dialog another INVITE replaced (RFC 3891) continues on the new session: the
// user already took it, so it neither rings nor sends 180, and answers after one tick when no
// other call is up; otherwise the tick alerts and leaves the answer to the user.
TEST_F(RingingTest, AReplacingSessionIsAnsweredWithoutRingingWhenAlone) {
    for (unsigned int nonHeld : {1u, 2u}) {
        SCOPED_TRACE(nonHeld);
        manager.nonHeld = 1;
        auto call = Incoming();
        call->Answer();
        manager.nonHeld = nonHeld;
        call->OnReplaced(nullptr, *Request("INVITE"), false);
        Forget();
        call->OnOffer(*Request("INVITE"), *Sdp());
        EXPECT_EQ(call->GetStateText(), L"Ringing");
        EXPECT_EQ(heard, Lines{});
        EXPECT_EQ(alerts->heard, Lines{});
        EXPECT_EQ(sent, (Lines{"read headers"}));
        Forget();
        Advance(10);
        if (nonHeld == 1) {
            EXPECT_EQ(sent, (Lines{"200 with answer"}));
            EXPECT_EQ(heard, (Lines{"status 5"}));
        } else {
            EXPECT_EQ(sent, (Lines{"180"}));
            EXPECT_EQ(heard, (Lines{"status 3"}));
        }
    }
}

}  // namespace
}  // namespace callstest
