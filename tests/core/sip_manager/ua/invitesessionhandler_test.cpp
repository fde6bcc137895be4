// The invite-session handler and the dialog sets: how incoming INVITEs become calls, how every
// callback finds its call, and what happens when the call is gone.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "callsessionfixture.h"
#include "sip_manager/ua/defaultappdialogset.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/message/parseexception.h"

namespace calltest {
namespace {

using HandlerTest = CallSessionFixture;

TEST_F(HandlerTest, AnIncomingInviteForASignedInAccountIsAnnounced) {
    receive(Text(carolCalls()));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(sentSummary(), Events{});
    // The dialog set took the account's profile and refers back to the session.
    EXPECT_EQ(announced[0]->GetDialogSetId().getCallId(), "carol-call");
    announced[0]->Provisional(180);
    auto ringing = take();
    EXPECT_EQ(ringing->header(sip::h_To).uri().toString(), "sip:alice@example.com");
}

// The account is found by the request URI's "tinstance"; without a live one the call is
// refused once its session was made.
struct NoAccountCase {
    const char* name;
    std::string uri;
    bool signedIn;
};

class NoAccountTest : public CallSessionFixture,
                      public ::testing::WithParamInterface<NoAccountCase> {};

TEST_P(NoAccountTest, IsRejected404) {
    engine.signedIn = GetParam().signedIn;
    PeerRequest request = carolCalls();
    request.uri = GetParam().uri;
    receive(Text(request));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(sentSummary(), Events{"404 INVITE"});
}

INSTANTIATE_TEST_SUITE_P(
    Handler, NoAccountTest,
    ::testing::Values(NoAccountCase{"NoTinstance", "sip:alice@client.invalid:5060", true},
                      NoAccountCase{"OtherInstance",
                                    "sip:alice@client.invalid:5060;tinstance=other", true},
                      NoAccountCase{"SignedOut", kAccountUri, false}),
    [](const ::testing::TestParamInfo<NoAccountCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(HandlerTest, OtherRequestsGetTheDefaultDialogSet) {
    mdl::AppDialogSetFactory factoryOfSets(engine);
    auto message = sip::SipMessage::make(Text(carolCalls()));
    EXPECT_NE(dynamic_cast<mdl::InviteAppDialogSet*>(
                  factoryOfSets.createAppDialogSet(dum, *message).get()),
              nullptr);
    for (const char* method : {"MESSAGE", "SUBSCRIBE", "REFER"}) {
        PeerRequest request = carolCalls();
        request.method = method;
        request.body.clear();
        auto other = sip::SipMessage::make(Text(request));
        EXPECT_NE(dynamic_cast<mdl::DefaultAppDialogSet*>(
                      factoryOfSets.createAppDialogSet(dum, *other).get()),
                  nullptr)
            << method;
    }
}

// An INVITE with Replaces or Join (RFC 3891, RFC 3911) goes to the call it names instead of
// being announced.
struct ReplaceCase {
    const char* name;
    std::string header;  // "Replaces" or "Join"; both when "Both"
    bool answered;       // whether the named call is connected (else ringing)
    bool sessionGone;
    bool namesTheCall;
    std::string outcome;  // "replaced", "joined" or the rejection
};

class ReplaceTest : public CallSessionFixture, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, GoesToTheNamedCall) {
    const ReplaceCase& c = GetParam();
    std::shared_ptr<mdl::Session> existing = callBob();
    invite = take();
    receive(
        ResponseTo(*invite, c.answered ? 200 : 180, "b1", c.answered ? SdpText("192.0.2.9") : ""));
    sentSummary();
    outgoing.take();
    // The peer of that call names it by its Call-ID, its own tag (from-tag) and ours (to-tag).
    const std::string names =
        (c.namesTheCall ? invite->header(sip::h_CallId).value() : std::string("other-call")) +
        ";to-tag=" + invite->header(sip::h_From).param(sip::p_tag) + ";from-tag=b1";
    std::string extra;
    if (c.header == "Both") {
        extra = "Join: " + names + "\r\nReplaces: " + names + "\r\n";
    } else {
        extra = c.header + ": " + names + "\r\n";
    }
    if (c.sessionGone) {
        unlink(*existing);
    }
    receive(Text(carolCalls(extra)));
    EXPECT_TRUE(announced.empty());
    Events sent = sentSummary();
    if (c.outcome == "replaced" || c.outcome == "joined") {
        EXPECT_EQ(outgoing.take(), Events{c.outcome});
        EXPECT_EQ(sent, Events{});
    } else {
        EXPECT_EQ(outgoing.take(), Events{});
        EXPECT_EQ(sent, Events{c.outcome});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handler, ReplaceTest,
    ::testing::Values(ReplaceCase{"ReplacesAnswered", "Replaces", true, false, true, "replaced"},
                      ReplaceCase{"ReplacesRinging", "Replaces", false, false, true, "replaced"},
                      ReplaceCase{"JoinAnswered", "Join", true, false, true, "joined"},
                      ReplaceCase{"JoinRingingIs481", "Join", false, false, true, "481 INVITE"},
                      ReplaceCase{"BothIsAJoin", "Both", true, false, true, "joined"},
                      ReplaceCase{"UnknownCallIs481", "Replaces", true, false, false, "481 INVITE"},
                      ReplaceCase{"SessionGoneIs481", "Replaces", true, true, true, "481 INVITE"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, AMalformedReplacesIs400) {
    receive(Text(carolCalls("Replaces: ;;;\r\n")));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(sentSummary(), Events{"400 INVITE"});
}

// What the offer's listener throws decides the answer to the offer.
struct OfferFailureCase {
    const char* name;
    std::function<void()> fail;
    std::string answer;
};

class OfferFailureTest : public CallSessionFixture,
                         public ::testing::WithParamInterface<OfferFailureCase> {};

TEST_P(OfferFailureTest, RejectsTheOffer) {
    const std::function<void()> fail = GetParam().fail;
    onAnnounced = [fail](mdl::Session& s) {
        s.SignalOffer.connect([fail](const sip::SipMessage&, const sip::SdpContents&) { fail(); });
    };
    receive(Text(carolCalls()));
    EXPECT_EQ(sentSummary(), Events{GetParam().answer});
}

INSTANTIATE_TEST_SUITE_P(
    Handler, OfferFailureTest,
    ::testing::Values(OfferFailureCase{"StackErrorIs400",
                                       [] {
                                           throw sip::ParseException("bad sdp", "SdpContents", 0);
                                       },
                                       "400 INVITE"},
                      OfferFailureCase{"MediaErrorIs500",
                                       [] { throw std::runtime_error("no codec"); }, "500 INVITE"}),
    [](const ::testing::TestParamInfo<OfferFailureCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(HandlerTest, AMediaErrorOnConnectingEndsTheCall) {
    onAnnounced = [](mdl::Session& s) {
        s.SignalOffer.connect([&s](const sip::SipMessage&, const sip::SdpContents&) {
            s.ProvideAnswer(*MakeSdp("192.0.2.1"));
            s.Accept();
        });
        s.SignalConnectedUas.connect([](const sip::SipMessage&) {
            throw std::runtime_error("the voice channel could not start");
        });
    };
    receive(Text(carolCalls()));
    auto ok = take();
    ASSERT_EQ(CodeOf(*ok), 200);
    PeerRequest ack = carolCalls();
    ack.method = "ACK";
    ack.branch = "z9hG4bKack";
    ack.to = ok->header(sip::h_To).toString();
    ack.body.clear();
    receive(Text(ack));
    EXPECT_EQ(sentSummary(), Events{"BYE"});
}

TEST_F(HandlerTest, AMediaErrorOnTheAnswerIsDropped) {
    auto session = callBob();
    session->SignalAnswer.connect([](auto, const sip::SipMessage&, const sip::SdpContents&) {
        throw std::runtime_error("no codec");
    });
    invite = take();
    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9")));
    EXPECT_EQ(sentSummary(), Events{"ACK"});
    EXPECT_TRUE(session->GetInviteSession()->isConnected());
}

// A call whose session is gone: the peer's requests that wait for an answer get 481.
TEST_F(HandlerTest, RequestsOfACallWhoseSessionIsGone) {
    auto session = connectedCall();
    unlink(*session);
    receive(fromBob("INVITE", 2, "", SdpText("192.0.2.7")));
    EXPECT_EQ(sentSummary(), Events{"481 INVITE"});
    receive(fromBob("REFER", 3, "Refer-To: <sip:dave@example.com>\r\n"));
    EXPECT_EQ(sentSummary(), Events{"481 REFER"});
    receive(fromBob("INFO", 4, "Content-Type: text/plain\r\n"));
    EXPECT_EQ(sentSummary(), Events{"500 INFO"});
}

TEST_F(HandlerTest, ARequestOfARingingCallGoneAfterItsSessionIsCancelled) {
    auto session = callBob();
    invite = take();
    unlink(*session);
    receive(ResponseTo(*invite, 180, "b1"));
    EXPECT_EQ(sentSummary(), Events{"CANCEL"});
}

TEST_F(HandlerTest, AReferNamesTheAccountInReferredByAndFrom) {
    auto session = connectedCall();
    session->Refer(sip::NameAddr("<sip:dave@example.com>"));
    auto refer = take();
    EXPECT_EQ(refer->methodStr(), "REFER");
    EXPECT_EQ(refer->header(sip::h_ReferredBy).uri().toString(), "sip:alice@example.com");
    EXPECT_EQ(refer->header(sip::h_ReferredBy).displayName(), "Alice");
    EXPECT_EQ(refer->header(sip::h_From).displayName(), "Alice");
    EXPECT_EQ(refer->header(sip::h_ReferTo).uri().toString(), "sip:dave@example.com");
}

TEST_F(HandlerTest, ANoSubReferIsDeclined) {
    auto session = connectedCall();
    receive(fromBob("REFER", 2, "Refer-To: <sip:dave@example.com>\r\nRefer-Sub: false\r\n"));
    EXPECT_EQ(sentSummary(), Events{"603 REFER"});
    EXPECT_EQ(outgoing.take(), Events{});
}

TEST_F(HandlerTest, AnInfoIsAnsweredThenReported) {
    auto session = connectedCall();
    std::string info = fromBob("INFO", 2, "", "hello");
    info.replace(info.find("application/sdp"), 15, "application/mediaservercontrol+xml");
    receive(info);
    EXPECT_EQ(sentSummary(), Events{"200 INFO"});
    EXPECT_EQ(outgoing.take(), Events{"info hello"});
}

}  // namespace
}  // namespace calltest
