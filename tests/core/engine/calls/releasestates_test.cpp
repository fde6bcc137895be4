// The release states of the call state machine under virtual time: what each shows and sends,
// and when the call is removed.
#include <memory>
#include <string>

#include "callchannelfixture.h"

namespace callstest {
namespace {

using ReleaseStatesTest = CallChannelTest;

// The text of a call the far end ended, from the Reason header of its BYE (RFC 3326): only the
// first value of protocol "Q.850" (exactly) that has a cause counts.
struct ReasonCase {
    const char* name;
    std::string headers;
    std::wstring text;
};

class DisconnectTextTest : public CallChannelTest,
                           public testing::WithParamInterface<ReasonCase> {};

TEST_P(DisconnectTextTest, TheFarEndsByeNamesTheText) {
    auto call = Connected();
    call->OnTerminated(sip::TerminatedReason::RemoteBye, Request("BYE", GetParam().headers).get());
    EXPECT_EQ(call->GetStateText(), GetParam().text);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTerminated);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DisconnectTextTest,
    testing::Values(
        ReasonCase{"NoReason", "", L"Disconnected"},
        ReasonCase{"NormalClearing", "Reason: Q.850;cause=16\r\n", L"Disconnected"},
        ReasonCase{"Busy", "Reason: Q.850;cause=17;text=\"User busy\"\r\n", L"Busy"},
        ReasonCase{"UserUnavailable", "Reason: Q.850;cause=18\r\n", L"User unavailable"},
        ReasonCase{"SipValueSkipped",
                   "Reason: SIP;cause=200;text=\"Call completed\", Q.850;cause=21\r\n",
                   L"Declined"},
        ReasonCase{"SecondHeaderLine", "Reason: SIP;cause=480\r\nReason: Q.850;cause=17\r\n",
                   L"Busy"},
        ReasonCase{"OtherCause", "Reason: Q.850;cause=34\r\n", L"Q.850 Cause=34"},
        ReasonCase{"LowerCaseProtocolIgnored", "Reason: q.850;cause=17\r\n", L"Disconnected"},
        ReasonCase{"ValueWithoutCauseSkipped", "Reason: Q.850;text=\"x\", Q.850;cause=31\r\n",
                   L"Q.850 Cause=31"},
        ReasonCase{"CommaInQuotedText", "Reason: SIP;cause=487;text=\"a, Q.850;cause=17\"\r\n",
                   L"Disconnected"},
        ReasonCase{"FirstQ850WithCauseWins", "Reason: Q.850;cause=21, Q.850;cause=17\r\n",
                   L"Declined"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// A remote BYE: Disconnected then Terminated at once, the hang-up sound of a call that was up,
// removal 2000 ms later; nothing is sent.
TEST_F(ReleaseStatesTest, AFarEndHangupOfAConnectedCallSoundsAndIsRemovedAfterTwoSeconds) {
    auto call = Connected();
    Forget();
    call->OnTerminated(sip::TerminatedReason::RemoteBye,
                       Request("BYE", "Reason: Q.850;cause=17\r\n").get());
    EXPECT_EQ(heard, (Lines{"status 11", "status 16"}));
    EXPECT_EQ(alerts->heard, (Lines{"hangup"}));
    EXPECT_EQ(call->GetStateText(), L"Busy");
    Advance(1990);
    EXPECT_EQ(heard.size(), 2u);
    Advance(20);
    EXPECT_EQ(heard, (Lines{"status 11", "status 16", "terminated 0", "stopped"}));
    EXPECT_EQ(sent, Lines{});
}

TEST_F(ReleaseStatesTest, ACallerWhoCancelsARingingCallEndsItSilently) {
    auto call = Ringing();
    Forget();
    call->OnTerminated(sip::TerminatedReason::RemoteCancel, Request("CANCEL").get());
    EXPECT_EQ(call->GetStateText(), L"Disconnected");
    EXPECT_EQ(alerts->heard, (Lines{"stop"}));  // the ring stops; no hang-up sound
    Advance(2010);
    EXPECT_EQ(heard, (Lines{"status 11", "status 16", "terminated 0", "stopped"}));
}

// Declining: Declining at once, the 603 one tick later, removal after 1000 ms; the session's
// own end meanwhile changes nothing.
TEST_F(ReleaseStatesTest, ADeclinedCallSends603AndIsRemovedAfterOneSecond) {
    auto call = Ringing();
    Forget();
    call->Hangup();
    EXPECT_EQ(heard, (Lines{"status 12"}));
    Advance(10);
    EXPECT_EQ(sent, (Lines{"603"}));
    call->OnTerminated(sip::TerminatedReason::Rejected, nullptr);
    call->HangupClick();
    EXPECT_EQ(call->GetStateText(), L"Declining call");
    Advance(980);
    EXPECT_EQ(heard, (Lines{"status 12"}));
    Advance(20);
    EXPECT_EQ(heard, (Lines{"status 12", "status 16", "terminated 0", "stopped"}));
    EXPECT_EQ(alerts->heard, (Lines{"stop"}));
}

// A second hang-up while disconnecting is dropped: one BYE, one removal.
TEST_F(ReleaseStatesTest, HangupsAndTheSessionsEndWhileDisconnectingChangeNothing) {
    auto call = Connected();
    call->HangupClick();
    Forget();
    call->HangupClick();
    call->HeadsetTerminateCall();
    Advance(10);
    call->OnTerminated(sip::TerminatedReason::LocalBye, nullptr);
    EXPECT_EQ(call->GetStateText(), L"Disconnecting");
    Advance(500);
    EXPECT_EQ(sent, (Lines{"release"}));
    EXPECT_EQ(heard, (Lines{"terminated 0", "stopped"}));
}

}  // namespace
}  // namespace callstest
