#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/timer.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using namespace sipstacktest;
using Events = std::vector<std::string>;

// ---- forks of an outgoing call --------------------------------------------------------------

class ForkingTest : public sipstacktest::InviteSessionFixture {};

TEST_F(ForkingTest, EachToTagIsAnEarlyDialogAndTheFirst2xxWins) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 180, "b1"));
    receive(ResponseTo(*invite, 183, "b2", SdpText("192.0.2.22")));
    receive(ResponseTo(*invite, 180, "b1"));
    ASSERT_EQ(handler.clients.size(), 2u) << "one session per To tag";
    const ClientInviteSessionHandle first = handler.clients[0];
    const ClientInviteSessionHandle second = handler.clients[1];
    EXPECT_EQ(takeEvents(),
              (Events{"new client none", "provisional 180", "new client answer", "provisional 183",
                      "early media 192.0.2.22", "provisional 180"}));

    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.11")));
    EXPECT_EQ(sentSummary(), (Events{"ACK"}));
    EXPECT_EQ(takeEvents(),
              (Events{"fork destroyed " + std::to_string(second.getId()), "answer 192.0.2.11",
                      "connected client " + std::to_string(first.getId())}));
    EXPECT_TRUE(first->isConnected());
    loop.RunPending();
    EXPECT_FALSE(second.isValid());
}

TEST_F(ForkingTest, ASecond2xxIsAcknowledgedReportedAndHungUp) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.11")));
    EXPECT_EQ(sentSummary(), (Events{"ACK"}));
    takeEvents();

    receive(ResponseTo(*invite, 200, "b2", SdpText("192.0.2.22")));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(ack->header(h_To).param(p_tag), "b2");
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(bye->header(h_To).param(p_tag), "b2");
    ASSERT_EQ(handler.clients.size(), 2u);
    EXPECT_EQ(takeEvents(),
              (Events{"new client answer",
                      "connected client " + std::to_string(handler.clients[1].getId()),
                      "terminated LocalBye"}))
        << "the late fork's SDP is not taken as the call's answer";
    EXPECT_TRUE(handler.clients[0]->isConnected());
    EXPECT_EQ(sipstacktest::SdpHost(handler.clients[0]->getRemoteSdp()), "192.0.2.11");
}

TEST_F(ForkingTest, ARetransmitted2xxGetsTheSameAckAgain) {
    auto invite = callOut();
    const std::string ok = ResponseTo(*invite, 200, "b1", SdpText("192.0.2.11"));
    receive(ok);
    auto ack = take();
    takeEvents();
    receive(ok);
    auto again = take();
    EXPECT_EQ(again->methodStr(), "ACK");
    EXPECT_EQ(again->header(h_CSeq).sequence(), ack->header(h_CSeq).sequence());
    EXPECT_TRUE(takeEvents().empty());
}

// ---- re-INVITE -----------------------------------------------------------------------------

// A call this agent answered, confirmed by the peer's ACK.
class ReinviteTest : public sipstacktest::InviteSessionFixture {
protected:
    ReinviteTest() {
        handler.onOfferDo = [this](InviteSessionHandle h) {
            if (answerOffers) {
                h->provideAnswer(*MakeSdp("192.0.2.1", ++version));
            }
        };
        call = callIn();
        call->accept();
        ok = take();
        receive(inDialog(*ok, "ACK", 1));
        takeEvents();
    }

    // A re-INVITE from the peer with CSeq `cseq`.
    std::string peerReinvite(unsigned cseq, bool withOffer = true) {
        return inDialog(*ok, "INVITE", cseq, withOffer ? SdpText("192.0.2.9", int(cseq)) : "");
    }

    bool answerOffers = true;
    int version = 1;
    ServerInviteSessionHandle call;
    std::unique_ptr<SipMessage> ok;
};

TEST_F(ReinviteTest, AnOwnOfferGoesInAReinviteAndTheAnswerIsAgreed) {
    call->provideOffer(*MakeSdp("198.51.100.1"));
    auto reinvite = take();
    EXPECT_EQ(reinvite->methodStr(), "INVITE");
    EXPECT_EQ(reinvite->header(h_To).param(p_tag), "pt");
    EXPECT_EQ(SdpHostOf(*reinvite), "198.51.100.1");
    EXPECT_FALSE(reinvite->header(h_Contacts).empty());
    EXPECT_THROW(call->provideOffer(*MakeSdp("198.51.100.2")), UsageUseException)
        << "one offer at a time";

    receive(ResponseTo(*reinvite, 200, "", SdpText("192.0.2.99")));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(ack->header(h_CSeq).sequence(), reinvite->header(h_CSeq).sequence());
    EXPECT_EQ(takeEvents(), (Events{"answer 192.0.2.99"}));
    EXPECT_EQ(sipstacktest::SdpHost(call->getLocalSdp()), "198.51.100.1");
    EXPECT_EQ(sipstacktest::SdpHost(call->getRemoteSdp()), "192.0.2.99");
}

TEST_F(ReinviteTest, ARefusedOfferLeavesTheSessionAsItWas) {
    call->provideOffer(*MakeSdp("198.51.100.1"));
    auto reinvite = take();
    receive(ResponseTo(*reinvite, 488, ""));
    EXPECT_EQ(sentSummary(), (Events{"ACK"}));
    EXPECT_EQ(takeEvents(), (Events{"offer rejected 488"}));
    EXPECT_EQ(call->getState(), InviteSession::State::Connected);
    EXPECT_EQ(sipstacktest::SdpHost(call->getLocalSdp()), "192.0.2.1");
}

TEST_F(ReinviteTest, ARequestedOfferComesInThe2xxAndTheAnswerInTheAck) {
    call->requestOffer();
    auto reinvite = take();
    EXPECT_EQ(reinvite->getContents(), nullptr);
    receive(ResponseTo(*reinvite, 200, "", SdpText("192.0.2.99")));
    auto ack = take();
    EXPECT_EQ(SdpHostOf(*ack), "192.0.2.1");
    EXPECT_EQ(takeEvents(), (Events{"offer 192.0.2.99"}));
    EXPECT_EQ(call->getState(), InviteSession::State::Connected);
}

TEST_F(ReinviteTest, ThePeersOfferIsAnsweredIn200) {
    receive(peerReinvite(2));
    EXPECT_EQ(takeEvents(), (Events{"offer 192.0.2.9"}));
    auto answer = take();
    EXPECT_EQ(CodeOf(*answer), 200);
    EXPECT_EQ(SdpHostOf(*answer), "192.0.2.1");
    receive(inDialog(*ok, "ACK", 2));
    advance(10s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(ReinviteTest, ThePeersOfferMayBeRejectedWithAWarning) {
    answerOffers = false;
    receive(peerReinvite(2));
    WarningCategory warning;
    warning.code() = 399;
    warning.hostname() = "client.invalid";
    warning.text() = "codec mismatch";
    call->reject(488, warning);
    auto refusal = take();
    EXPECT_EQ(CodeOf(*refusal), 488);
    ASSERT_EQ(refusal->header(h_Warnings).size(), 1u);
    EXPECT_EQ(refusal->header(h_Warnings).front().text(), "codec mismatch");
    EXPECT_EQ(call->getState(), InviteSession::State::Connected);
}

TEST_F(ReinviteTest, APeerAskingForAnOfferGetsItIn200AndAnswersInTheAck) {
    handler.onOfferRequiredDo = [](InviteSessionHandle h) {
        h->provideOffer(*MakeSdp("198.51.100.1"));
    };
    receive(peerReinvite(2, false));
    auto offer = take();
    EXPECT_EQ(SdpHostOf(*offer), "198.51.100.1");
    receive(inDialog(*ok, "ACK", 2, SdpText("192.0.2.99")));
    EXPECT_EQ(takeEvents(), (Events{"offer required", "answer 192.0.2.99"}));
    EXPECT_EQ(sipstacktest::SdpHost(call->getRemoteSdp()), "192.0.2.99");
}

TEST_F(ReinviteTest, GlareIsAnswered491AndOurReinviteGoesAgainWithinTwoSeconds) {
    call->provideOffer(*MakeSdp("198.51.100.1"));
    auto ours = take();
    receive(peerReinvite(2));
    EXPECT_EQ(sentSummary(), (Events{"491 INVITE"})) << "RFC 3261 14.2";
    receive(ResponseTo(*ours, 491, ""));
    EXPECT_EQ(sentSummary(), (Events{"ACK"}));
    EXPECT_TRUE(takeEvents().empty()) << "glare is handled without the application";

    // RFC 3261 14.1: the callee (not the Call-ID's owner) waits 0 to 2 seconds.
    advance(2000ms);
    auto again = take();
    EXPECT_EQ(again->methodStr(), "INVITE");
    EXPECT_EQ(again->header(h_CSeq).sequence(), ours->header(h_CSeq).sequence() + 1);
    EXPECT_EQ(SdpHostOf(*again), "198.51.100.1");
    receive(ResponseTo(*again, 200, "", SdpText("192.0.2.99")));
    EXPECT_EQ(takeEvents(), (Events{"answer 192.0.2.99"}));
}

TEST_F(ReinviteTest, AReinviteBeforeTheLastOneIsDoneGets500WithRetryAfter) {
    answerOffers = false;
    receive(peerReinvite(2));
    takeEvents();
    receive(peerReinvite(3));
    auto busy = take();
    EXPECT_EQ(CodeOf(*busy), 500);
    EXPECT_TRUE(busy->exists(h_RetryAfter));
    EXPECT_LE(busy->header(h_RetryAfter).value(), 10u);
}

TEST_F(ReinviteTest, A408ToOurReinviteEndsTheCallWithBye) {
    call->provideOffer(*MakeSdp("198.51.100.1"));
    auto reinvite = take();
    receive(ResponseTo(*reinvite, 408, ""));
    EXPECT_EQ(sentSummary(), (Events{"ACK", "BYE"}));
    EXPECT_EQ(takeEvents(), (Events{"terminated Timeout msg"}));
}

TEST_F(ReinviteTest, EndingWhileThePeersReinviteWaitsAnswersIt487ThenSendsBye) {
    answerOffers = false;
    receive(peerReinvite(2));
    takeEvents();
    call->end();
    EXPECT_EQ(sentSummary(), (Events{"487 INVITE", "BYE"}));
}

TEST_F(ReinviteTest, A2xxToAReinviteThatCrossedOurByeIsStillAcknowledged) {
    call->provideOffer(*MakeSdp("198.51.100.1"));
    auto reinvite = take();
    call->end();
    EXPECT_EQ(take()->methodStr(), "BYE");
    receive(ResponseTo(*reinvite, 200, "", SdpText("192.0.2.99")));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(ack->header(h_CSeq).sequence(), reinvite->header(h_CSeq).sequence());
    EXPECT_EQ(takeEvents(), (Events{"terminated LocalBye"}));
}

TEST_F(ReinviteTest, ABadRequestInTheDialogIsAnsweredAndTheCallStays) {
    PeerRequest info;
    info.method = "INFO";
    info.cseq = 2;
    info.to = ok->header(h_To).toString();
    receive(Text(info));
    EXPECT_EQ(sentSummary(), (Events{"405 INFO"})) << "not in the profile's Allow list";
    receive(inDialog(*ok, "INVITE", 3, "not an SDP body"));
    EXPECT_EQ(sentSummary(), (Events{"400 INVITE"}));
    EXPECT_TRUE(call->isConnected());
}

}  // namespace
}  // namespace sip
