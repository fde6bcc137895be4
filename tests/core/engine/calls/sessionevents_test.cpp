// The reports of a real call session reach the call state machine as its events.
#include <memory>
#include <string>

#include "callchannelfixture.h"
#include "sip_manager/ua/session.h"
#include "support/fakecallchannel.h"

namespace callstest {
namespace {

std::shared_ptr<mdl::Session> NewSession() {
    return std::make_shared<mdl::Session>(nullptr, nullptr, sip::NameAddr("<sip:bob@192.0.2.2>"));
}

std::unique_ptr<sip::SipMessage> Notify(const std::string& fragment) {
    return Message(
        "NOTIFY sip:a@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.2;branch=z9hG4bK3\r\n"
        "From: <sip:bob@192.0.2.2>;tag=2\r\nTo: <sip:a@192.0.2.1>;tag=1\r\n"
        "Call-ID: call-1@192.0.2.1\r\nCSeq: 3 NOTIFY\r\nMax-Forwards: 70\r\nEvent: refer\r\n"
        "Subscription-State: active;expires=60\r\nContent-Type: message/sipfrag\r\n"
        "Content-Length: " +
        std::to_string(fragment.size()) + "\r\n\r\n" + fragment);
}

class SessionEventsTest : public CallChannelTest {
protected:
    // An outgoing call whose INVITE went out on `session`; its reports and what the SDP channel
    // did are logged in one list, in order.
    std::shared_ptr<mdl::LocalCallChannel> Placed() {
        auto call = MakeOutgoing();
        media->nextSession = session;
        order = call->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            sent.push_back("status " + std::to_string(c->GetState()));
        });
        call->InitOutgoing();
        return call;
    }

    std::shared_ptr<mdl::Session> session = NewSession();
    mdl::ICallControl::Connection order;
};

TEST_F(SessionEventsTest, A183IsProvisionalOnlyAnd180AlsoAlertsAfterTheHeadersAreRead) {
    auto call = Placed();
    sent.clear();
    session->SignalProvisional(*Response(183, "Session Progress"));
    EXPECT_EQ(sent, (Lines{"read headers"}));
    session->SignalProvisional(*Response(180, "Ringing"));
    EXPECT_EQ(sent, (Lines{"read headers", "read headers", "play ringback", "status 1"}));
}

TEST_F(SessionEventsTest, TheHeadersOfThe200AreReadAfterTheCallIsConnected) {
    auto call = Placed();
    sent.clear();
    session->SignalConnectedUac(*Response(200, "OK"));
    EXPECT_EQ(sent, (Lines{"status 5", "read headers"}));
}

TEST_F(SessionEventsTest, AFailureResponseIsKeptAndFailsTheCall) {
    auto call = Placed();
    session->SignalFailure(*Response(603, "Decline"));
    mdl::CallFailureInfo info;
    ASSERT_TRUE(call->GetFailureInfo(info));
    EXPECT_EQ(info.code, 603);
    EXPECT_EQ(call->GetStateText(), L"Failed");
}

TEST_F(SessionEventsTest, AnIncomingCallFollowsItsSessionFromConstruction) {
    auto call = MakeIncoming(session);
    session->SignalOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(call->GetStateText(), L"Ringing");
    EXPECT_TRUE(call->IsIncomingUnanswered());
    call->Answer();
    session->SignalConnectedUas(*Request("ACK"));
    session->SignalTerminated(sip::TerminatedReason::RemoteBye, Request("BYE").get());
    EXPECT_EQ(heard, (Lines{"status 3", "status 5", "status 11", "status 16"}));
    EXPECT_EQ(alerts->heard, (Lines{"ring", "stop", "hangup"}));
    Advance(2000);
    EXPECT_EQ(heard.back(), "stopped");
    EXPECT_EQ(call->GetTerminatedReason(), static_cast<int>(sip::TerminatedReason::RemoteBye));
}

TEST_F(SessionEventsTest, ADestroyedChannelNoLongerHearsItsSession) {
    auto call = MakeIncoming(session);
    connections.clear();
    call.reset();
    EXPECT_EQ(session->SignalOffer.num_slots(), 0u);
    session->SignalTerminated(sip::TerminatedReason::RemoteBye, nullptr);
}

TEST_F(SessionEventsTest, AReplacingInviteTakesAProceedingCallToReplacedInitial) {
    auto call = Placed();
    session->SignalProvisional(*Response(183, "Session Progress"));
    session->SignalReplaced(NewSession(), *Request("INVITE"), false);
    EXPECT_EQ(call->GetStateText(), L"Unknown");
    EXPECT_FALSE(call->CanHangup());
}

TEST_F(SessionEventsTest, AReceivedReferWithoutSubscriptionIsNotKeptAsIncoming) {
    auto call = Placed();
    session->SignalConnectedUac(*Response(200, "OK"));
    session->SignalRefer({}, *Request("REFER", "Refer-To: <sip:carol@192.0.2.3>\r\n"));
    EXPECT_FALSE(call->HasIncomingRefer());
    // The call follows it all the same (RFC 4488: a REFER may come without a subscription).
    EXPECT_EQ(call->GetStateText(), L"Calling");
}

// Attended transfer (RFC 5589 7): the other call is held, REFER with Replaces goes out, and the
// NOTIFYs of its subscription end the call once the transfer target answers.
TEST_F(SessionEventsTest, AnAttendedTransferEndsTheCallOnTheNotifyOfSuccess) {
    auto call = Placed();
    session->SignalConnectedUac(*Response(200, "OK"));
    auto other = std::make_shared<testsupport::FakeCallChannel>(L"5");
    EXPECT_EQ(call->TransferToChannel(other), mdl::ICallControl::Pending);
    session->SignalAnswer({}, *Response(200, "OK"), *Sdp());  // this call is held
    EXPECT_EQ(other->requests, 1);                            // the other call is asked to hold
    EXPECT_TRUE(call->IsTransferring());
    sent.clear();
    other->FireHoldSucceeded();
    EXPECT_EQ(sent, (Lines{"refer replaces"}));
    session->SignalReferAccepted(*Response(202, "Accepted"));
    EXPECT_EQ(call->GetStateText(), L"Transferring");
    session->SignalReferUpdateActive({}, *Notify("SIP/2.0 180 Ringing\r\n"), false);
    EXPECT_EQ(call->GetStateText(), L"Transferring");
    session->SignalReferUpdateActive({}, *Notify("SIP/2.0 200 OK\r\n"), false);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTerminated);
}

TEST_F(SessionEventsTest, AFailedNotifyTakesTheCallBackToHolding) {
    auto call = Placed();
    session->SignalConnectedUac(*Response(200, "OK"));
    auto other = std::make_shared<testsupport::FakeCallChannel>(L"5");
    call->TransferToChannel(other);
    session->SignalAnswer({}, *Response(200, "OK"), *Sdp());
    other->FireHoldSucceeded();
    session->SignalReferAccepted(*Response(202, "Accepted"));
    session->SignalReferSubscriptionTerminated({}, Notify("SIP/2.0 486 Busy Here\r\n").get());
    EXPECT_EQ(call->GetStateText(), L"Holding");
}

TEST_F(SessionEventsTest, AnOtherCallThatCannotBeHeldReturnsTheCallToLocalHold) {
    auto call = Placed();
    session->SignalConnectedUac(*Response(200, "OK"));
    auto other = std::make_shared<testsupport::FakeCallChannel>(L"5");
    call->TransferToChannel(other);
    session->SignalAnswer({}, *Response(200, "OK"), *Sdp());
    other->FireHoldFailed();
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_TRUE(call->IsHeldLocally());
}

}  // namespace
}  // namespace callstest
