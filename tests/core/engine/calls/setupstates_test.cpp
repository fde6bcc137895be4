// The set-up states of the call state machine under virtual time: the outgoing call's ringback
// and early media in Proceeding, and the incoming call whose answer comes with the ACK.
#include <memory>
#include <string>

#include "callchannelfixture.h"

namespace callstest {
namespace {

using Call = std::shared_ptr<mdl::LocalCallChannel>;

class ProceedingTest : public CallChannelTest {
protected:
    Call Proceeding() {
        auto call = MakeOutgoing();
        call->InitOutgoing();
        call->OnProvisional(*Response(183, "Session Progress"));
        return call;
    }
    void EarlyMedia(mdl::LocalCallChannel& call) {
        call.OnEarlyMedia({}, *Response(183, "Session Progress"), *Sdp());
    }
};

// What a 180 does depends on whether the far end's early media has been heard yet (RFC 3960).
TEST_F(ProceedingTest, RingbackPlaysUntilTheFirstEarlyMediaPacketWhichIsReportedOnce) {
    auto call = Proceeding();
    Forget();
    call->OnProvisional(*Response(180, "Ringing"));
    EXPECT_EQ(heard, (Lines{"status 1"}));
    EXPECT_EQ(sent, (Lines{"read headers", "play ringback"}));
    EarlyMedia(*call);
    EXPECT_TRUE(call->IsMicrophoneMuted());
    Forget();
    media->rtpPackets();
    media->rtpPackets();
    EXPECT_EQ(heard, (Lines{"status 2"}));
    EXPECT_EQ(sent, (Lines{"stop file"}));
    // Early media plays now: a further 180 starts no ringback.
    Forget();
    call->OnProvisional(*Response(180, "Ringing"));
    EXPECT_EQ(heard, (Lines{"status 2"}));
    EXPECT_EQ(sent, (Lines{"read headers"}));
}

TEST_F(ProceedingTest, A180AfterEarlyMediaSdpButBeforeItsFirstPacketStillPlaysTheRingback) {
    auto call = Proceeding();
    EarlyMedia(*call);
    Forget();
    call->OnProvisional(*Response(180, "Ringing"));
    EXPECT_EQ(heard, (Lines{"status 1"}));
    EXPECT_EQ(sent, (Lines{"read headers", "play ringback"}));
}

TEST_F(ProceedingTest, ARingbackThatCannotPlayStillReportsAlerting) {
    auto call = Proceeding();
    media->ringbackFails = true;
    Forget();
    call->OnProvisional(*Response(180, "Ringing"));
    EXPECT_EQ(heard, (Lines{"status 1"}));
    EXPECT_EQ(call->GetStateText(), L"Calling");
    // Nothing was started, so the first packet has no ringback to stop.
    EarlyMedia(*call);
    Forget();
    media->rtpPackets();
    EXPECT_EQ(sent, Lines{});
}

// The answer unmutes the microphone before its media runs, and leaving Proceeding stops file
// playback whether or not a ringback was started; a late packet of the early media is no
// longer reported once the call is connected.
TEST_F(ProceedingTest, TheAnswerUnmutesAndLeavingStopsPlaybackAndTheEarlyMediaWatch) {
    auto call = Proceeding();
    EarlyMedia(*call);
    Forget();
    call->OnAnswer({}, *Response(200, "OK"), *Sdp());
    EXPECT_FALSE(call->IsMicrophoneMuted());
    call->OnOutgoingConnected(*Response(200, "OK"));
    EXPECT_EQ(sent, (Lines{"stop file", "read headers"}));
    Forget();
    media->rtpPackets();
    EXPECT_EQ(heard, Lines{});
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
}

TEST_F(ProceedingTest, ACallAnsweredWithoutProvisionalResponseNeverMutes) {
    auto call = MakeOutgoing();
    call->InitOutgoing();
    call->OnAnswer({}, *Response(200, "OK"), *Sdp());
    call->OnOutgoingConnected(*Response(200, "OK"));
    EXPECT_FALSE(call->IsMicrophoneMuted());
    EXPECT_EQ(call->GetStateText(), L"Connected");
}

// An INVITE without SDP: the 200 carries our offer and the answer comes with the ACK.
class WaitForSdpAnswerTest : public CallChannelTest {
protected:
    Call Answered() {
        auto call = MakeIncoming();
        call->OnOfferRequired(*Request("INVITE"));
        media->ringingAnswered = false;
        call->Answer();
        return call;
    }
};

TEST_F(WaitForSdpAnswerTest, TheAckConnectsTheCall) {
    auto call = Answered();
    EXPECT_EQ(call->GetStateText(), L"Ringing");
    EXPECT_TRUE(call->IsIncomingUnanswered());
    Forget();
    call->OnAnswer({}, *Request("ACK"), *Sdp());
    call->OnIncomingConnected();
    EXPECT_EQ(heard, (Lines{"status 5"}));
    EXPECT_EQ(call->GetStateText(), L"Connected");
}

TEST_F(WaitForSdpAnswerTest, AnAnswerWhoseMediaIsImpossibleEndsTheCall) {
    auto call = Answered();
    media->mediaPossible = false;
    Forget();
    call->OnAnswer({}, *Request("ACK"), *Sdp());
    EXPECT_EQ(heard, (Lines{"status 10", "status 16"}));
    Advance(10);
    EXPECT_EQ(sent, (Lines{"release"}));
}

// RFC 3261 15: the callee may send BYE only once the ACK has confirmed the dialog, so a hang-up
// waits for it and then ends the call at once, before the call is ever shown connected.
TEST_F(WaitForSdpAnswerTest, AHangupIsKeptUntilTheAckAndThenSendsBye) {
    for (bool headset : {false, true}) {
        SCOPED_TRACE(headset ? "headset" : "user");
        auto call = Answered();
        Forget();
        if (headset)
            call->HeadsetTerminateCall();
        else
            call->HangupClick();
        Advance(20);
        EXPECT_EQ(heard, Lines{});
        EXPECT_EQ(sent, Lines{});
        call->OnAnswer({}, *Request("ACK"), *Sdp());
        call->OnIncomingConnected();
        EXPECT_EQ(heard, (Lines{"status 10", "status 16"}));
        Advance(10);
        EXPECT_EQ(sent, (Lines{"release"}));
    }
}

// Without an ACK the session ends by itself (its 2xx timed out); the kept hang-up sends nothing.
TEST_F(WaitForSdpAnswerTest, AKeptHangupIsDroppedWhenTheSessionEndsWithoutAck) {
    auto call = Answered();
    call->HangupClick();
    Forget();
    call->OnTerminated(sip::TerminatedReason::Timeout, nullptr);
    EXPECT_EQ(heard, (Lines{"status 11", "status 16"}));
    Advance(2000);
    EXPECT_EQ(sent, Lines{});
    EXPECT_EQ(heard.back(), "stopped");
}

}  // namespace
}  // namespace callstest
