// Transfers: REFERs a call sends and the progress NOTIFYs of their subscriptions; REFERs a
// call receives, the INVITE made from one, and refreshes of its subscription.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "callsessionfixture.h"
#include "sipstack/dum/serversubscription.h"

namespace calltest {
namespace {

class ReferSentTest : public CallSessionFixture {
protected:
    ReferSentTest() {
        session = connectedCall();
        session->Refer(sip::NameAddr("<sip:dave@example.com>"));
        refer = take();
    }

    // A NOTIFY from Bob on the REFER's subscription.
    std::string notify(unsigned cseq, const std::string& state, const std::string& status) {
        const std::string body = status + "\r\n";
        std::string text = fromBob(
            "NOTIFY", cseq,
            "Event: refer;id=" + std::to_string(refer->header(sip::h_CSeq).sequence()) +
                "\r\nSubscription-State: " + state + "\r\nContent-Type: message/sipfrag\r\n");
        text.replace(text.find("Content-Length: 0"), 17,
                     "Content-Length: " + std::to_string(body.size()));
        return text + body;
    }

    std::shared_ptr<mdl::Session> session;
    std::unique_ptr<sip::SipMessage> refer;
};

TEST_F(ReferSentTest, ProgressReachesTheCallUntilTheSubscriptionEnds) {
    receive(ResponseTo(*refer, 202, "b1"));
    EXPECT_EQ(outgoing.take(), Events{"refer accepted"});
    receive(notify(2, "active;expires=60", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(outgoing.take(),
              (Events{"refer subscription", "refer progress SIP/2.0 100 Trying\r\n"}));
    // A pending NOTIFY is answered but not reported.
    receive(notify(3, "pending", "SIP/2.0 180 Ringing"));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(outgoing.take(), Events{});
    receive(notify(4, "terminated;reason=noresource", "SIP/2.0 200 OK"));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(outgoing.take(), Events{"refer subscription terminated msg"});
}

TEST_F(ReferSentTest, NotifiesAreAcceptedWhenTheCallIsGone) {
    receive(ResponseTo(*refer, 202, "b1"));
    outgoing.take();
    unlink(*session);
    receive(notify(2, "active", "SIP/2.0 100 Trying"));
    receive(notify(3, "terminated", "SIP/2.0 200 OK"));
    EXPECT_EQ(sentSummary(), (Events{"200 NOTIFY", "200 NOTIFY"}));
    EXPECT_EQ(outgoing.take(), Events{});
}

// A REFER that fails, with 408 or 503 too, is reported once and not sent again.
class ReferFailureTest : public ReferSentTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReferFailureTest, IsReportedOnceAndNotRetried) {
    receive(ResponseTo(*refer, GetParam(), "b1", "", "Retry-After: 0\r\n"));
    EXPECT_EQ(outgoing.take(), Events{"refer rejected " + std::to_string(GetParam())});
    advance(std::chrono::minutes(5));
    EXPECT_EQ(sentSummary(), Events{});
    EXPECT_TRUE(session->GetInviteSession()->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Refer, ReferFailureTest, ::testing::Values(403, 408, 503));

using TransferTest = CallSessionFixture;

TEST_F(TransferTest, ReferWithReplacesNamesTheOtherCall) {
    auto first = connectedCall();
    auto firstInvite = std::move(invite);
    auto second = callBob();
    invite = take();
    receive(ResponseTo(*invite, 200, "c1", SdpText("192.0.2.7")));
    take();
    first->ReferWithReplaces(second);
    auto refer = take();
    ASSERT_EQ(refer->methodStr(), "REFER");
    EXPECT_EQ(refer->header(sip::h_CallId).value(), firstInvite->header(sip::h_CallId).value());
    const sip::Uri& target = refer->header(sip::h_ReferTo).uri();
    EXPECT_EQ(target.user(), "peer-c1") << "the other call's remote target";
    const sip::CallID& replaces = target.embedded().header(sip::h_Replaces);
    EXPECT_EQ(replaces.value(), invite->header(sip::h_CallId).value());
    EXPECT_EQ(replaces.param(sip::p_toTag), "c1");
    EXPECT_EQ(replaces.param(sip::p_fromTag), invite->header(sip::h_From).param(sip::p_tag));
    // Not while the other call has no dialog.
    auto ringing = callBob();
    take();
    first->ReferWithReplaces(ringing);
    first->ReferWithReplaces(nullptr);
    EXPECT_EQ(sentSummary(), Events{});
}

TEST_F(TransferTest, NoTransferBeforeTheCallIsUp) {
    auto session = callBob();
    invite = take();
    receive(ResponseTo(*invite, 180, "b1"));
    sentSummary();
    session->Refer(sip::NameAddr("<sip:dave@example.com>"));
    EXPECT_EQ(sentSummary(), Events{});
}

// A call receives a transfer; the application accepts it and calls the target.
class ReferReceivedTest : public CallSessionFixture {
protected:
    ReferReceivedTest() {
        session = connectedCall();
        session->SignalRefer.connect(
            [this](sip::ServerSubscriptionHandle s, const sip::SipMessage&) {
                subscription = s;
                if (accept) {
                    s->send(s->accept(202));
                }
            });
    }

    std::string referFromBob(const std::string& headers) { return fromBob("REFER", 2, headers); }
    std::string refresh(unsigned cseq) {
        return fromBob("SUBSCRIBE", cseq, "Event: refer;id=2\r\nExpires: 60\r\n");
    }

    std::shared_ptr<mdl::Session> session;
    sip::ServerSubscriptionHandle subscription;
    bool accept = true;
};

TEST_F(ReferReceivedTest, TheReferredInviteCarriesTheTargetsHeadersOnly) {
    const std::string text = referFromBob(
        "Refer-To: <sip:dave@example.com?X-Orlisk-Service=camp-on&Call-ID=forged"
        "&Diversion=%3Csip%3Areception%40example.com%3E>\r\n"
        "Referred-By: \"Bob\" <sip:bob@example.com>\r\n");
    receive(text);
    EXPECT_EQ(sentSummary(), (Events{"202 REFER", "NOTIFY"}));
    EXPECT_EQ(outgoing.take(), Events{"refer "
                                      "sip:dave@example.com?X-Orlisk-Service=camp-on&Call-ID="
                                      "forged&Diversion=%3Csip%3Areception%40example.com%3E"});

    auto transfer = factory.CreateOutgoing(sip::NameAddr("<sip:dave@example.com>"), engine.account);
    transfer->SendInviteFromRefer(*sip::SipMessage::make(text), MakeSdp("192.0.2.1").get(),
                                  subscription);
    auto sent = take();
    EXPECT_EQ(sent->methodStr(), "INVITE");
    EXPECT_EQ(sent->header(sip::h_RequestLine).uri().toString(), "sip:dave@example.com");
    ASSERT_FALSE(sent->header(sip::ExtensionHeader("X-Orlisk-Service")).empty()) << sent->encode();
    EXPECT_EQ(sent->header(sip::ExtensionHeader("X-Orlisk-Service")).front().value(), "camp-on");
    EXPECT_EQ(sent->header(sip::h_Diversions).front().uri().toString(),
              "sip:reception@example.com");
    EXPECT_NE(sent->header(sip::h_CallId).value(), "forged");
    EXPECT_EQ(sent->header(sip::h_ReferredBy).displayName(), "Bob");
    EXPECT_EQ(transfer->GetRemoteParty().uri().toString(), "sip:dave@example.com");
    // Its progress goes to Bob.
    receive(ResponseTo(*sent, 180, "d1"));
    auto progress = take();
    EXPECT_EQ(progress->methodStr(), "NOTIFY");
    EXPECT_EQ(progress->getBody(), "SIP/2.0 180 Reason\r\n");
}

// RFC 3892 makes Referred-By optional: the transfer goes ahead without it.
TEST_F(ReferReceivedTest, AReferWithoutReferredByIsTaken) {
    const std::string text = referFromBob("Refer-To: <sip:dave@example.com>\r\n");
    receive(text);
    EXPECT_EQ(sentSummary(), (Events{"202 REFER", "NOTIFY"}));
    auto transfer = factory.CreateOutgoing(sip::NameAddr("<sip:dave@example.com>"), engine.account);
    transfer->SendInviteFromRefer(*sip::SipMessage::make(text), nullptr, subscription);
    auto sent = take();
    EXPECT_EQ(sent->methodStr(), "INVITE");
    EXPECT_FALSE(sent->exists(sip::h_ReferredBy));
}

TEST_F(ReferReceivedTest, ARefreshGetsTheLastProgressAgain) {
    receive(referFromBob("Refer-To: <sip:dave@example.com>\r\n"));
    take();
    receive(ResponseTo(*take(), 200, ""));
    auto ringing =
        sip::Contents::createContents(sip::Mime("message", "sipfrag"), "SIP/2.0 180 Ringing\r\n");
    subscription->send(subscription->update(ringing.get()));
    receive(ResponseTo(*take(), 200, ""));
    EXPECT_EQ(session->GetReferBody()->getBodyData(), "SIP/2.0 180 Ringing\r\n");

    receive(refresh(3));
    auto accepted = take();
    EXPECT_EQ(CodeOf(*accepted), 202);
    auto again = take();
    EXPECT_EQ(again->methodStr(), "NOTIFY");
    EXPECT_EQ(again->getBody(), "SIP/2.0 180 Ringing\r\n");
}

TEST_F(ReferReceivedTest, ARefreshWithoutProgressOrCallIs500) {
    receive(referFromBob("Refer-To: <sip:dave@example.com>\r\n"));
    take();
    receive(ResponseTo(*take(), 200, ""));
    // The progress is forgotten (as when the subscription's state was cleared) ...
    session->SetReferBody(nullptr);
    receive(refresh(3));
    EXPECT_EQ(sentSummary(), Events{"500 SUBSCRIBE"});
    // ... or the call is gone.
    session->SetReferBody(
        sip::Contents::createContents(sip::Mime("message", "sipfrag"), "SIP/2.0 100 Trying\r\n")
            .get());
    unlink(*session);
    receive(refresh(4));
    EXPECT_EQ(sentSummary(), Events{"500 SUBSCRIBE"});
}

TEST_F(ReferReceivedTest, TheSubscriptionsEndClearsTheKeptProgress) {
    receive(referFromBob("Refer-To: <sip:dave@example.com>\r\n"));
    take();
    receive(ResponseTo(*take(), 200, ""));
    ASSERT_NE(session->GetReferBody(), nullptr);
    subscription->end();
    take();
    EXPECT_EQ(session->GetReferBody(), nullptr);
}

TEST_F(ReferReceivedTest, AReferOfACallWhoseSessionIsGoneIs481) {
    unlink(*session);
    receive(referFromBob("Refer-To: <sip:dave@example.com>\r\n"));
    EXPECT_EQ(sentSummary(), Events{"481 REFER"});
}

}  // namespace
}  // namespace calltest
