#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dumshutdownhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/timer.h"
#include "testmessages.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using namespace sipstacktest;
using Events = std::vector<std::string>;

class InviteSessionTest : public sipstacktest::InviteSessionFixture {};

// ---- the caller's side -----------------------------------------------------------------

TEST_F(InviteSessionTest, UacBasicCallConnectsAcknowledgesAndHangsUp) {
    auto invite = callOut();
    EXPECT_EQ(invite->methodStr(), "INVITE");
    EXPECT_EQ(SdpHostOf(*invite), "192.0.2.1");
    EXPECT_FALSE(invite->header(h_Contacts).empty());

    receive(ResponseTo(*invite, 100, ""));
    EXPECT_TRUE(takeEvents().empty()) << "100 Trying opens no dialog";
    receive(ResponseTo(*invite, 180, "b1"));
    EXPECT_EQ(takeEvents(), (Events{"new client none", "provisional 180"}));
    ASSERT_EQ(handler.clients.size(), 1u);
    ClientInviteSessionHandle call = handler.clients[0];
    EXPECT_TRUE(call->isEarly());

    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9"),
                       "Record-Route: <sip:proxy.example.com;lr>\r\n"));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(ack->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence());
    EXPECT_EQ(ack->header(h_To).param(p_tag), "b1");
    EXPECT_EQ(ack->header(h_RequestLine).uri().user(), "peer-b1") << "the 2xx's Contact";
    ASSERT_EQ(ack->header(h_Routes).size(), 1u) << "the route set comes from the 2xx";
    EXPECT_EQ(ack->header(h_Routes).front().uri().host(), "proxy.example.com");
    EXPECT_TRUE(ack->exists(ExtensionHeader("X-Ready"))) << "onReadyToSend saw the ACK";
    EXPECT_EQ(takeEvents(),
              (Events{"answer 192.0.2.9", "connected client " + std::to_string(call.getId())}));
    EXPECT_TRUE(call->isConnected());
    EXPECT_EQ(sipstacktest::SdpHost(call->getRemoteSdp()), "192.0.2.9");
    EXPECT_EQ(sipstacktest::SdpHost(call->getLocalSdp()), "192.0.2.1");

    call->end();
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(bye->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence() + 1);
    EXPECT_FALSE(bye->exists(ExtensionHeader("Reason"))) << "a plain hang-up gives no reason";
    EXPECT_EQ(takeEvents(), (Events{"terminated LocalBye"}));
    EXPECT_TRUE(call.isValid()) << "the session waits for the BYE's answer";
    receive(ResponseTo(*bye, 200, ""));
    EXPECT_FALSE(call.isValid());
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(InviteSessionTest, EarlyMediaIsReportedAndTheAnswerMayStayInThe1xx) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 183, "b1", SdpText("192.0.2.9")));
    EXPECT_EQ(takeEvents(),
              (Events{"new client answer", "provisional 183", "early media 192.0.2.9"}));
    receive(ResponseTo(*invite, 200, "b1"));
    EXPECT_EQ(take()->methodStr(), "ACK");
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "answer 192.0.2.9") << "a 2xx without SDP confirms the 1xx's";
}

TEST_F(InviteSessionTest, OfferIn2xxIsAnsweredInTheAck) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    auto invite = callOut(false);
    EXPECT_EQ(invite->getContents(), nullptr);
    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9")));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(SdpHostOf(*ack), "192.0.2.1");
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "new client offer");
    EXPECT_EQ(events[1], "offer 192.0.2.9");
    EXPECT_TRUE(handler.clients[0]->isConnected());
}

TEST_F(InviteSessionTest, A2xxWithoutTheAnswerIsAcknowledgedAndHungUp) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 200, "b1"));
    EXPECT_EQ(take()->methodStr(), "ACK");
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    ASSERT_TRUE(bye->exists(ExtensionHeader("Reason")));
    EXPECT_NE(bye->header(ExtensionHeader("Reason")).front().value().find("cause=488"),
              std::string::npos);
    EXPECT_EQ(takeEvents().back(), "terminated Error msg");
}

struct UacFailureCase {
    const char* name;
    int code;
    bool provisionalFirst;
    Events events;
};

class UacFailureTest : public sipstacktest::InviteSessionFixture,
                       public ::testing::WithParamInterface<UacFailureCase> {};

TEST_P(UacFailureTest, TheFailureIsReportedAndTheSetGoes) {
    const UacFailureCase& c = GetParam();
    auto invite = callOut();
    if (c.provisionalFirst) {
        receive(ResponseTo(*invite, 180, "b1"));
    }
    receive(ResponseTo(*invite, c.code, "b1"));
    EXPECT_EQ(take()->methodStr(), "ACK") << "the transaction acknowledges a failure";
    EXPECT_EQ(takeEvents(), c.events);
    for (const auto& h : handler.clients) {
        EXPECT_FALSE(h.isValid());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UacFailureTest,
    ::testing::Values(
        UacFailureCase{"BusyAtOnce", 486, false, {"failure 486", "terminated Rejected msg"}},
        UacFailureCase{
            "BusyAfterRinging",
            486,
            true,
            {"new client none", "provisional 180", "failure 486", "terminated Rejected msg"}},
        UacFailureCase{
            "Redirected", 302, false, {"redirected 302", "failure 302", "terminated Rejected msg"}},
        UacFailureCase{"TimedOut", 408, false, {"failure 408", "terminated Timeout msg"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InviteSessionTest, NoAnswerAtAllFailsWith408FromTheTransaction) {
    callOut();
    advance(std::chrono::milliseconds(Timer::TB + 1));
    EXPECT_EQ(takeEvents(), (Events{"failure 408", "terminated Timeout msg"}));
}

TEST_F(InviteSessionTest, EndingBeforeAnyResponseCancelsOnceA1xxCame) {
    auto app = std::make_unique<AppDialogSet>(dum);
    AppDialogSetHandle set = app->getHandle();
    auto invite = callOut(true, std::move(app));
    set->end();
    EXPECT_TRUE(transport.sent.empty()) << "RFC 3261 9.1: no CANCEL before a provisional response";
    receive(ResponseTo(*invite, 180, "b1"));
    auto cancel = take();
    EXPECT_EQ(cancel->methodStr(), "CANCEL");
    EXPECT_EQ(cancel->header(h_Vias).front().param(p_branch),
              invite->header(h_Vias).front().param(p_branch));
    EXPECT_EQ(cancel->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence());
    EXPECT_FALSE(cancel->header(h_To).exists(p_tag));
    receive(ResponseTo(*cancel, 200, "b1"));
    receive(ResponseTo(*invite, 487, "b1"));
    EXPECT_EQ(sentSummary(), (Events{"ACK"}));
    EXPECT_EQ(takeEvents(), (Events{"new client none", "provisional 180", "failure 487",
                                    "terminated LocalCancel msg"}));
    EXPECT_FALSE(set.isValid());
}

TEST_F(InviteSessionTest, A2xxThatCrossesTheCancelIsAcknowledgedAndHungUp) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 180, "b1"));
    handler.clients.at(0)->end();
    EXPECT_EQ(take()->methodStr(), "CANCEL");
    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9")));
    EXPECT_EQ(sentSummary(), (Events{"ACK", "BYE"}));
    EXPECT_EQ(takeEvents().back(), "terminated LocalBye");
}

TEST_F(InviteSessionTest, ACancelLeftUnansweredEndsTheCallAfter64T1) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 180, "b1"));
    handler.clients.at(0)->end();
    EXPECT_EQ(take()->methodStr(), "CANCEL");
    takeEvents();
    advance(std::chrono::milliseconds(64 * Timer::T1));
    EXPECT_EQ(takeEvents(), (Events{"failure 408", "terminated Timeout msg"}));
    EXPECT_FALSE(handler.clients.at(0).isValid());
}

TEST_F(InviteSessionTest, AStaleCallIsReportedAndCancelled) {
    profile->setDefaultStaleCallTime(60);
    auto invite = callOut();
    receive(ResponseTo(*invite, 180, "b1"));
    takeEvents();
    advance(59s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    EXPECT_EQ(takeEvents(), (Events{"stale"}));
    EXPECT_EQ(take()->methodStr(), "CANCEL");
}

TEST_F(InviteSessionTest, ARedirectionIsFollowedToTheBestContactNotTriedYet) {
    auto invite = callOut();
    receive(ResponseTo(*invite, 302, "r1", "",
                       "Contact: <sip:bob@low.example.com>;q=0.1, "
                       "<sip:bob@high.example.com>;q=0.9\r\n"));
    EXPECT_EQ(take()->methodStr(), "ACK");
    auto again = take();
    EXPECT_EQ(again->methodStr(), "INVITE");
    EXPECT_EQ(again->header(h_RequestLine).uri().host(), "high.example.com");
    EXPECT_EQ(again->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence() + 1);
    EXPECT_EQ(again->header(h_CallId).value(), invite->header(h_CallId).value());
    EXPECT_EQ(takeEvents(), (Events{"redirected 302"})) << "no failure: the call goes on";
    receive(ResponseTo(*again, 200, "b1", SdpText("192.0.2.9")));
    EXPECT_EQ(take()->methodStr(), "ACK");
    EXPECT_EQ(takeEvents().back(),
              "connected client " + std::to_string(handler.clients.back().getId()));
}

TEST_F(InviteSessionTest, RedirectionsNeitherLoopNorGoOnForEver) {
    auto invite = callOut();
    const std::string original = invite->header(h_RequestLine).uri().toString();
    receive(ResponseTo(*invite, 302, "r1", "", "Contact: <" + original + ">\r\n"));
    take();
    EXPECT_EQ(takeEvents(), (Events{"redirected 302", "failure 302", "terminated Rejected msg"}))
        << "a redirection back to a target already tried fails the call";

    auto next = callOut();
    for (int hop = 1; hop <= 3; ++hop) {
        receive(ResponseTo(*next, 302, "r" + std::to_string(hop), "",
                           "Contact: <sip:hop" + std::to_string(hop) + "@example.com>\r\n"));
        EXPECT_EQ(take()->methodStr(), "ACK");
        next = take();
        EXPECT_EQ(next->header(h_RequestLine).uri().user(), "hop" + std::to_string(hop));
    }
    takeEvents();
    receive(ResponseTo(*next, 302, "r4", "", "Contact: <sip:hop4@example.com>\r\n"));
    EXPECT_EQ(sentSummary(), (Events{"ACK"}));
    EXPECT_EQ(takeEvents(), (Events{"redirected 302", "failure 302", "terminated Rejected msg"}));
}

TEST_F(InviteSessionTest, ReplacesAndJoinFindTheSessionTheyName) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    const std::string local = call->getDialogId().getLocalTag();
    auto named = [&](const std::string& text) { return dum.findInviteSession(CallID(text)); };

    auto early = named("call-in-1;to-tag=" + local + ";from-tag=pt;early-only");
    EXPECT_EQ(early.second, 200);
    EXPECT_EQ(early.first.getId(), call.getId());
    EXPECT_EQ(named("call-in-1;to-tag=" + local + ";from-tag=other").second, 481);
    EXPECT_EQ(named("call-in-1;to-tag=pt;from-tag=" + local).second, 481) << "tags swapped";
    EXPECT_EQ(named("other-call;to-tag=" + local + ";from-tag=pt").second, 481);

    call->accept();
    receive(inDialog(*take(), "ACK", 1));
    EXPECT_EQ(named("call-in-1;to-tag=" + local + ";from-tag=pt").second, 200);
    EXPECT_EQ(named("call-in-1;to-tag=" + local + ";from-tag=pt;early-only").second, 486);
    call->end();
    EXPECT_EQ(named("call-in-1;to-tag=" + local + ";from-tag=pt").second, 481) << "ended";
}

// ---- the callee's side -----------------------------------------------------------------

TEST_F(InviteSessionTest, UasBasicCallRingsAnswersAndIsHungUpByThePeer) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    EXPECT_EQ(takeEvents(), (Events{"new server offer", "offer 192.0.2.9"}));
    EXPECT_TRUE(transport.sent.empty());
    advance(200ms);
    EXPECT_EQ(CodeOf(*take()), 100) << "the transaction sends 100 Trying itself";

    call->provisional(180);
    auto ringing = take();
    EXPECT_EQ(CodeOf(*ringing), 180);
    const std::string localTag = ringing->header(h_To).param(p_tag);
    EXPECT_FALSE(localTag.empty());
    EXPECT_FALSE(ringing->header(h_Contacts).empty());
    EXPECT_EQ(ringing->getContents(), nullptr) << "no early media asked for";

    call->accept();
    auto ok = take();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(ok->header(h_To).param(p_tag), localTag);
    EXPECT_EQ(SdpHostOf(*ok), "192.0.2.1");
    EXPECT_FALSE(ok->header(h_Allows).empty());
    EXPECT_TRUE(call->isAccepted());
    EXPECT_FALSE(call->isConnected());

    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(takeEvents(), (Events{"connected server"}));
    EXPECT_TRUE(call->isConnected());
    advance(10s);
    EXPECT_TRUE(transport.sent.empty()) << "the ACK stopped the 2xx retransmissions";

    receive(inDialog(*ok, "BYE", 2));
    auto byeOk = take();
    EXPECT_EQ(CodeOf(*byeOk), 200);
    EXPECT_EQ(byeOk->methodStr(), "BYE");
    EXPECT_EQ(takeEvents(), (Events{"terminated RemoteBye msg"}));
    EXPECT_FALSE(call.isValid());
}

TEST_F(InviteSessionTest, RingingIsRepeatedEveryMinuteUntilTheCallIsAnswered) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->provisional(180);
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"}));
    advance(119s);
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"})) << "again at 60 s";
    advance(1s);
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"})) << "and at 120 s";
    call->accept();
    auto ok = take();
    EXPECT_EQ(CodeOf(*ok), 200);
    receive(inDialog(*ok, "ACK", 1));
    advance(120s);
    EXPECT_TRUE(transport.sent.empty()) << "no ringing once answered";
}

TEST_F(InviteSessionTest, EarlyMediaGoesInA183WithTheAnswer) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->provisional(183, true);
    EXPECT_EQ(SdpHostOf(*take()), "192.0.2.1");
}

TEST_F(InviteSessionTest, AnInviteWithoutOfferGetsTheOfferIn200AndTheAnswerInTheAck) {
    handler.onOfferRequiredDo = [](InviteSessionHandle h) {
        h->provideOffer(*MakeSdp("192.0.2.1"));
    };
    ServerInviteSessionHandle call = callIn(false);
    EXPECT_EQ(takeEvents(), (Events{"new server none", "offer required"}));
    call->accept();
    auto ok = take();
    EXPECT_EQ(SdpHostOf(*ok), "192.0.2.1");
    receive(inDialog(*ok, "ACK", 1, SdpText("192.0.2.9")));
    EXPECT_EQ(takeEvents(), (Events{"answer 192.0.2.9", "connected server"}));
    EXPECT_EQ(sipstacktest::SdpHost(call->getRemoteSdp()), "192.0.2.9");
}

TEST_F(InviteSessionTest, AnAckWithoutTheAnswerToThe2xxOfferEndsTheCall) {
    handler.onOfferRequiredDo = [](InviteSessionHandle h) {
        h->provideOffer(*MakeSdp("192.0.2.1"));
    };
    ServerInviteSessionHandle call = callIn(false);
    call->accept();
    auto ok = take();
    takeEvents();
    receive(inDialog(*ok, "ACK", 1));
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(takeEvents(), (Events{"terminated Error msg"}));
}

TEST_F(InviteSessionTest, Without2xxAckThe2xxIsRepeatedThenTheCallEndsWithBye) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->accept();
    EXPECT_EQ(CodeOf(*take()), 200);
    takeEvents();
    advance(std::chrono::milliseconds(Timer::T1));
    EXPECT_EQ(CodeOf(*take()), 200) << "RFC 3261 13.3.1.4: retransmitted after T1";
    advance(std::chrono::milliseconds(64 * Timer::T1));
    Events sent = sentSummary();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "BYE");
    EXPECT_EQ(takeEvents(), (Events{"terminated Timeout"}));
}

TEST_F(InviteSessionTest, HangingUpBeforeTheAckSendsTheByeWhenTheAckComes) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->accept();
    auto ok = take();
    takeEvents();
    call->end();
    EXPECT_TRUE(transport.sent.empty()) << "RFC 3261 15: no BYE before the ACK";
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(take()->methodStr(), "BYE");
    EXPECT_EQ(takeEvents(), (Events{"terminated LocalBye"}));
}

// How an incoming call that was not answered yet can end.
struct UasEndCase {
    const char* name;
    std::function<void(sipstacktest::InviteSessionFixture&, ServerInviteSessionHandle)> end;
    Events sent;
    Events events;
};

class UasEndTest : public sipstacktest::InviteSessionFixture,
                   public ::testing::WithParamInterface<UasEndCase> {
public:
    using sipstacktest::InviteSessionFixture::receive;
};

TEST_P(UasEndTest, TheInviteGetsItsFinalResponseAndTheSessionGoes) {
    const UasEndCase& c = GetParam();
    ServerInviteSessionHandle call = callIn();
    call->provisional(180);
    take();
    takeEvents();
    c.end(*this, call);
    EXPECT_EQ(sentSummary(), c.sent);
    EXPECT_EQ(takeEvents(), c.events);
    loop.RunPending();
    EXPECT_FALSE(call.isValid()) << "deleted once the loop runs";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UasEndTest,
    ::testing::Values(
        UasEndCase{"Rejected",
                   [](auto&, ServerInviteSessionHandle h) { h->reject(486); },
                   {"486 INVITE"},
                   {"terminated Rejected"}},
        UasEndCase{"EndedBeforeAnswer",
                   [](auto&, ServerInviteSessionHandle h) { h->end(); },
                   {"480 INVITE"},
                   {"terminated Rejected"}},
        UasEndCase{"CancelledByThePeer",
                   [](sipstacktest::InviteSessionFixture& f, ServerInviteSessionHandle) {
                       PeerRequest cancel;
                       cancel.method = "CANCEL";
                       static_cast<UasEndTest&>(f).receive(Text(cancel));
                   },
                   {"200 CANCEL", "487 INVITE"},
                   {"terminated RemoteCancel msg"}},
        UasEndCase{"ByeOnTheEarlyDialog",
                   [](sipstacktest::InviteSessionFixture& f, ServerInviteSessionHandle h) {
                       PeerRequest bye;
                       bye.method = "BYE";
                       bye.branch = "z9hG4bKbye";
                       bye.cseq = 2;
                       bye.to = "<sip:me@example.com>;tag=" + h->getDialogId().getLocalTag();
                       static_cast<UasEndTest&>(f).receive(Text(bye));
                   },
                   {"200 BYE", "487 INVITE"},
                   {"terminated RemoteBye msg"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InviteSessionTest, AnAnswerThatCrossesTheCancelNeverLeavesAndTheCallEndsCancelled) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->provisional(180);
    take();
    takeEvents();
    PeerRequest cancel;
    cancel.method = "CANCEL";
    // The CANCEL reaches the transaction layer before the answer does; the session learns of it
    // after answering.
    controller.receive(SipMessage::make(Text(cancel)), kFlow);
    EXPECT_EQ(sentSummary(), (Events{"200 CANCEL", "487 INVITE"}));
    call->accept();
    pump();
    EXPECT_TRUE(transport.sent.empty()) << "the 2xx never leaves";
    EXPECT_EQ(takeEvents(), (Events{"terminated RemoteCancel msg"}));
    advance(64s);
    EXPECT_TRUE(transport.sent.empty()) << "no 2xx resent and no BYE for want of an ACK";
}

TEST_F(InviteSessionTest, AHandlerThatThrowsOnANewCallLeavesA500) {
    handler.onNewServer = [](ServerInviteSessionHandle) { throw std::runtime_error("app bug"); };
    callIn();
    EXPECT_EQ(sentSummary(), (Events{"500 INVITE"}));
}

TEST_F(InviteSessionTest, AMalformedOfferIsAnswered400AndNeverReachesTheHandler) {
    PeerRequest invite;
    invite.body = "this is no SDP";
    receive(Text(invite));
    EXPECT_EQ(sentSummary(), (Events{"400 INVITE"}));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(InviteSessionTest, AnInviteWithoutContactTargetsTheFromUri) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    PeerRequest invite;
    invite.body = SdpText("192.0.2.9");
    std::string text = Text(invite);
    text.erase(text.find("Contact:"),
               text.find("\r\n", text.find("Contact:")) + 2 - text.find("Contact:"));
    receive(text);
    ServerInviteSessionHandle call = handler.server;
    ASSERT_TRUE(call.isValid());
    EXPECT_EQ(call->remoteTarget().uri().host(), "example.com");
}

TEST_F(InviteSessionTest, ALostConnectionIsReportedForTheCallsOverItOnly) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->accept();
    auto ok = take();
    receive(inDialog(*ok, "ACK", 1));
    takeEvents();
    controller.onConnectionTerminated(kFlow + 1);
    pump();
    EXPECT_TRUE(takeEvents().empty());
    controller.onConnectionTerminated(kFlow);
    pump();
    EXPECT_EQ(takeEvents(), (Events{"flow terminated"}));
    EXPECT_TRUE(call->isConnected()) << "ending the call is the application's choice";
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(InviteSessionTest, AByeForNoDialogIs481) {
    PeerRequest bye;
    bye.method = "BYE";
    receive(Text(bye));
    EXPECT_EQ(sentSummary(), (Events{"481 BYE"}));
}

class ShutdownRecorder : public DumShutdownHandler {
public:
    void onDumCanBeDeleted() override { ++calls; }
    int calls = 0;
};

TEST_F(InviteSessionTest, ShutdownHangsUpEveryCallThenReports) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    callIn();
    handler.server->accept();
    receive(inDialog(*take(), "ACK", 1));
    auto ringing = callOut();
    receive(ResponseTo(*ringing, 180, "b1"));
    takeEvents();

    ShutdownRecorder done;
    dum.shutdown(&done);
    std::unique_ptr<SipMessage> bye;
    Events sent;
    while (!transport.sent.empty()) {
        auto message = take();
        sent.push_back(message->methodStr());
        if (message->methodStr() == "BYE") {
            bye = std::move(message);
        }
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (Events{"BYE", "CANCEL"}));
    EXPECT_EQ(done.calls, 0) << "the BYE and the INVITE still wait for answers";
    receive(ResponseTo(*ringing, 487, "b1"));
    EXPECT_EQ(done.calls, 0);
    ASSERT_TRUE(bye);
    receive(ResponseTo(*bye, 200, ""));
    EXPECT_EQ(done.calls, 1);
}

TEST_F(InviteSessionTest, ForceShutdownDropsCallsWithoutSendingAndStopsTheirTimers) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->accept();
    take();
    ShutdownRecorder done;
    dum.forceShutdown(&done);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(call.isValid());
    advance(std::chrono::milliseconds(64 * Timer::T1));
    EXPECT_TRUE(transport.sent.empty());
}

// Every RFC 4475 torture message that parses reaches an agent that takes calls and answers
// them: each is answered or dropped, and nothing crashes.
TEST_F(InviteSessionTest, TortureMessagesReachTheInviteLayerSafely) {
    handler.onOfferDo = [](InviteSessionHandle h) {
        h->provideAnswer(*MakeSdp("192.0.2.1"));
        static_cast<ServerInviteSession&>(*h).accept();
    };
    handler.onOfferRequiredDo = [](InviteSessionHandle h) {
        h->provideOffer(*MakeSdp("192.0.2.1"));
        static_cast<ServerInviteSession&>(*h).accept();
    };
    std::size_t fed = 0;
    for (auto& message : sipstacktest::ParsableTortureMessages()) {
        controller.receive(std::move(message), kFlow);
        pump();
        ++fed;
    }
    EXPECT_GT(fed, 20u);
    advance(std::chrono::milliseconds(64 * Timer::T1));
    for (const auto& sent : transport.sent) {
        auto parsed = sent.parsed();
        EXPECT_TRUE(parsed->isResponse() || parsed->methodStr() == "BYE");
    }
}

// What a careless peer may answer to an INVITE: the call fails or goes on, nothing crashes.
TEST_F(InviteSessionTest, Careless2xxAreAcknowledgedAndHandledSafely) {
    const std::vector<std::string> extras = {
        "",                                   // no SDP at all
        "Contact: <sip:x@y>, <sip:z@w>\r\n",  // two Contacts
        "Record-Route: <sip:strict.example.com>\r\n",
    };
    for (const std::string& extra : extras) {
        auto invite = callOut();
        std::string ok =
            ResponseTo(*invite, 200, "b1", extra.empty() ? "" : SdpText("192.0.2.9"), extra);
        // Without Contact: the remote target stays the Request-URI (RFC 3261 12.1.2 wants one).
        const auto contact = ok.find("Contact: <sip:peer-b1");
        ok.erase(contact, ok.find("\r\n", contact) + 2 - contact);
        receive(ok);
        EXPECT_EQ(take()->methodStr(), "ACK") << extra;
        transport.sent.clear();
        takeEvents();
    }
    auto invite = callOut();
    std::string garbage = ResponseTo(*invite, 200, "b1", "v=0\r\nthis is not SDP\r\n");
    receive(garbage);
    EXPECT_EQ(sentSummary(), (Events{"ACK", "BYE"})) << "a malformed answer ends the call";
}

// ---- operations the state does not allow ----------------------------------------------

struct IllegalCase {
    const char* name;
    bool offerInInvite;
    std::function<void(ServerInviteSession&)> operation;
};

class IllegalOperationTest : public sipstacktest::InviteSessionFixture,
                             public ::testing::WithParamInterface<IllegalCase> {};

TEST_P(IllegalOperationTest, ThrowsAtOnceAndChangesNothing) {
    const IllegalCase& c = GetParam();
    ServerInviteSessionHandle call = callIn(c.offerInInvite);
    const InviteSession::State before = call->getState();
    EXPECT_THROW(c.operation(*call), UsageUseException);
    EXPECT_EQ(call->getState(), before);
    EXPECT_TRUE(transport.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IllegalOperationTest,
    ::testing::Values(
        IllegalCase{"AnswerWithoutOffer", false,
                    [](ServerInviteSession& s) { s.provideAnswer(*MakeSdp("192.0.2.1")); }},
        IllegalCase{"OfferWhileAnOfferWaits", true,
                    [](ServerInviteSession& s) { s.provideOffer(*MakeSdp("192.0.2.1")); }},
        IllegalCase{"AcceptBeforeTheAnswer", true, [](ServerInviteSession& s) { s.accept(); }},
        IllegalCase{"AcceptBeforeTheOffer", false, [](ServerInviteSession& s) { s.accept(); }},
        IllegalCase{"RequestOfferWhileEarly", true,
                    [](ServerInviteSession& s) { s.requestOffer(); }},
        IllegalCase{"EarlyMediaWithoutAnswer", true,
                    [](ServerInviteSession& s) { s.provisional(183, true); }},
        IllegalCase{"ProvisionalWithA2xxCode", true,
                    [](ServerInviteSession& s) { s.provisional(200); }},
        IllegalCase{"RejectWithASuccessCode", true, [](ServerInviteSession& s) { s.reject(200); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InviteSessionTest, AConnectedSessionRefusesAnswersAndRejectsWithoutAPeerOffer) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    ServerInviteSessionHandle call = callIn();
    call->accept();
    auto ok = take();
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_THROW(call->provideAnswer(*MakeSdp("192.0.2.1")), UsageUseException);
    EXPECT_THROW(call->reject(488), UsageUseException);
    EXPECT_THROW(call->accept(), UsageUseException);
    EXPECT_TRUE(call->isConnected());
    EXPECT_TRUE(transport.sent.empty());
}

}  // namespace
}  // namespace sip
