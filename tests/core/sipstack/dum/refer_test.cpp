#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/serversubscriptionhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/contents.h"

namespace sip {
namespace {

using sipstacktest::CodeOf;
using sipstacktest::ResponseTo;
using Events = std::vector<std::string>;

// Records the notifier-side callbacks and runs the reaction a test sets.
class RecordingSubscriptionHandler : public ServerSubscriptionHandler {
public:
    void onRefresh(ServerSubscriptionHandle h, const SipMessage&) override {
        events.push_back("refresh");
        if (onRefreshDo) {
            onRefreshDo(h);
        }
    }
    void onTerminated(ServerSubscriptionHandle h) override {
        EXPECT_TRUE(h.isValid()) << "the handle is valid during onTerminated";
        events.push_back("subscription terminated");
    }
    void onReadyToSend(ServerSubscriptionHandle, SipMessage& message) override {
        message.addHeaderText("X-Sub-Ready", "1");
    }
    bool hasDefaultExpires() const override { return true; }
    std::uint32_t getDefaultExpires() const override { return 600; }

    Events events;
    std::function<void(ServerSubscriptionHandle)> onRefreshDo;
};

std::unique_ptr<Contents> Frag(const std::string& statusLine) {
    return Contents::createContents(Mime("message", "sipfrag"), statusLine + "\r\n");
}

// The headers of a transfer to Carol, with `more` after them.
std::string Transfer(const std::string& more = "") {
    return "Refer-To: <sip:carol@example.com>\r\nReferred-By: <sip:peer@example.com>\r\n" + more;
}

// An outgoing call the peer answered; the peer then sends REFER in it.
class ReferTest : public sipstacktest::InviteSessionFixture {
protected:
    ReferTest() {
        profile->addAllowedMethod(REFER);
        profile->addAllowedMethod(SUBSCRIBE);
        dum.addServerSubscriptionHandler("refer", &subscriptions);
        invite = callOut();
        receive(ResponseTo(*invite, 200, "b1", sipstacktest::SdpText("192.0.2.9")));
        take();
        takeEvents();
    }

    // A request from the peer in the call.
    std::string peer(const std::string& method, unsigned cseq, const std::string& extra) {
        sipstacktest::PeerRequest request;
        request.method = method;
        request.branch = "z9hG4bK" + method + std::to_string(cseq);
        request.uri = invite->header(h_Contacts).front().uri().toString();
        request.from = "<sip:peer@example.com>;tag=b1";
        request.to = invite->header(h_From).toString();
        request.callId = invite->header(h_CallId).value();
        request.cseq = cseq;
        request.extra = extra;
        return Text(request);
    }
    // The peer refers with CSeq 2; the application accepts it.
    ServerSubscriptionHandle acceptedRefer(const std::string& more = "") {
        handler.onReferDo = [this](ServerSubscriptionHandle s) {
            kept = s;
            s->send(s->accept(202));
        };
        receive(peer("REFER", 2, Transfer(more)));
        EXPECT_EQ(CodeOf(*take()), 202);
        auto trying = take();
        EXPECT_EQ(trying->getBody(), "SIP/2.0 100 Trying\r\n");
        receive(ResponseTo(*trying, 200, ""));
        takeEvents();
        return kept;
    }

    std::unique_ptr<SipMessage> invite;
    RecordingSubscriptionHandler subscriptions;
    ServerSubscriptionHandle kept;
};

// How the application answers a REFER, and what goes back to the peer.
struct ReferCase {
    const char* name;
    std::string headers;
    int answer;  // 0: left unanswered
    Events sent;
    Events events;
};

class ReferAnswerTest : public ReferTest, public ::testing::WithParamInterface<ReferCase> {};

TEST_P(ReferAnswerTest, AnswersAndFirstNotify) {
    const ReferCase& c = GetParam();
    handler.onReferDo = [&c](ServerSubscriptionHandle s) {
        if (c.answer >= 300) {
            s->send(s->reject(c.answer));
        } else if (c.answer != 0) {
            s->send(s->accept(c.answer));
        }
    };
    receive(peer("REFER", 2, c.headers));
    EXPECT_EQ(sentSummary(), c.sent);
    Events all = takeEvents();
    all.insert(all.end(), subscriptions.events.begin(), subscriptions.events.end());
    EXPECT_EQ(all, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Refer, ReferAnswerTest,
    ::testing::Values(
        ReferCase{"Accepted",
                  Transfer(),
                  202,
                  {"202 REFER", "NOTIFY"},
                  {"refer sip:carol@example.com by sip:peer@example.com"}},
        // RFC 3892 makes Referred-By optional: the REFER is taken all the same.
        ReferCase{"WithoutReferredBy",
                  "Refer-To: <sip:carol@example.com>\r\n",
                  202,
                  {"202 REFER", "NOTIFY"},
                  {"refer sip:carol@example.com"}},
        ReferCase{
            "Rejected",
            Transfer(),
            403,
            {"403 REFER"},
            {"refer sip:carol@example.com by sip:peer@example.com", "subscription terminated"}},
        ReferCase{
            "LeftUnansweredIsDeclined",
            Transfer(),
            0,
            {"603 REFER"},
            {"refer sip:carol@example.com by sip:peer@example.com", "subscription terminated"}},
        ReferCase{"TelTarget",
                  "Refer-To: <tel:+15551234>\r\n",
                  202,
                  {"202 REFER", "NOTIFY"},
                  {"refer tel:+15551234"}},
        ReferCase{"WithoutReferToIs400",
                  "Referred-By: <sip:peer@example.com>\r\n",
                  202,
                  {"400 REFER"},
                  {}},
        ReferCase{"UnparsableReferToIs400", "Refer-To: <sip:@>\r\n", 202, {"400 REFER"}, {}}),
    [](const ::testing::TestParamInfo<ReferCase>& info) { return std::string(info.param.name); });

TEST_F(ReferTest, FirstNotifyReportsTryingOnTheReferSubscription) {
    acceptedRefer();
    handler.onReferDo = [](ServerSubscriptionHandle s) { s->send(s->accept(202)); };
    receive(peer("REFER", 3, Transfer()));
    auto accepted = take();
    EXPECT_EQ(accepted->header(h_Expires).value(), 600u);
    EXPECT_TRUE(accepted->exists(h_Contacts));
    auto notify = take();
    EXPECT_EQ(notify->methodStr(), "NOTIFY");
    EXPECT_EQ(notify->header(h_Event).value(), "refer");
    EXPECT_EQ(notify->header(h_Event).param(p_id), "3");
    EXPECT_EQ(notify->header(h_SubscriptionState).value(), "active");
    EXPECT_EQ(notify->header(h_SubscriptionState).param(p_expires), "600");
    EXPECT_EQ(notify->header(h_ContentType).type(), "message");
    EXPECT_EQ(notify->header(h_ContentType).subType(), "sipfrag");
    EXPECT_EQ(notify->header(h_To).param(p_tag), "b1");
    EXPECT_TRUE(notify->exists(h_Contacts));
    EXPECT_EQ(notify->getBody(), "SIP/2.0 100 Trying\r\n");
    EXPECT_FALSE(notify->header(ExtensionHeader("X-Sub-Ready")).empty());
    // In the call's CSeq space, after the INVITE.
    EXPECT_GT(notify->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence());
}

// The outcome of the referred request ends the subscription with its status line.
class ReferOutcomeTest : public ReferTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReferOutcomeTest, FinalNotifyCarriesTheOutcome) {
    ServerSubscriptionHandle s = acceptedRefer();
    s->send(s->update(Frag("SIP/2.0 180 Ringing").get()));
    auto ringing = take();
    EXPECT_EQ(ringing->header(h_SubscriptionState).value(), "active");
    EXPECT_EQ(ringing->getBody(), "SIP/2.0 180 Ringing\r\n");
    receive(ResponseTo(*ringing, 200, ""));

    s->end(ServerSubscription::TerminateReason::NoResource, Frag(GetParam()).get());
    auto last = take();
    EXPECT_EQ(last->header(h_SubscriptionState).value(), "terminated");
    EXPECT_EQ(last->header(h_SubscriptionState).param(p_reason), "noresource");
    EXPECT_EQ(last->getBody(), GetParam() + "\r\n");
    EXPECT_EQ(subscriptions.events, Events{"subscription terminated"});
    pump();
    EXPECT_FALSE(s.isValid());
    // The call itself goes on.
    EXPECT_TRUE(handler.clients.at(0)->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Refer, ReferOutcomeTest,
                         ::testing::Values("SIP/2.0 200 OK", "SIP/2.0 486 Busy Here",
                                           "SIP/2.0 503 Service Unavailable"));

TEST_F(ReferTest, UpdateBeforeAcceptOrAfterEndIsRefused) {
    handler.onReferDo = [](ServerSubscriptionHandle s) {
        EXPECT_THROW(s->update(Frag("SIP/2.0 100 Trying").get()), UsageUseException);
        EXPECT_THROW(s->accept(403), UsageUseException);
        EXPECT_THROW(s->reject(202), UsageUseException);
        s->send(s->accept(202));
        EXPECT_THROW(s->accept(202), UsageUseException);
    };
    receive(peer("REFER", 2, Transfer()));
    EXPECT_EQ(sentSummary(), (Events{"202 REFER", "NOTIFY"}));
}

// RFC 6665 4.2.2: a NOTIFY the subscriber refuses, or that gets no answer, removes the
// subscription; nothing more is sent on it.
class NotifyRefusedTest : public ReferTest, public ::testing::WithParamInterface<int> {};

TEST_P(NotifyRefusedTest, EndsTheSubscription) {
    ServerSubscriptionHandle s = acceptedRefer();
    s->send(s->update(Frag("SIP/2.0 180 Ringing").get()));
    receive(ResponseTo(*take(), GetParam(), ""));
    EXPECT_EQ(subscriptions.events, Events{"subscription terminated"});
    EXPECT_FALSE(s.isValid());
    advance(std::chrono::seconds(700));
    EXPECT_EQ(sentSummary(), Events{});
}

INSTANTIATE_TEST_SUITE_P(Refer, NotifyRefusedTest, ::testing::Values(481, 408, 500, 603));

TEST_F(ReferTest, ExpiryEndsWithTimeoutAndTheLastState) {
    ServerSubscriptionHandle s = acceptedRefer("Expires: 60\r\n");
    s->send(s->update(Frag("SIP/2.0 180 Ringing").get()));
    receive(ResponseTo(*take(), 200, ""));
    advance(std::chrono::seconds(59));
    EXPECT_EQ(sentSummary(), Events{});
    advance(std::chrono::seconds(1));
    auto last = take();
    EXPECT_EQ(last->header(h_SubscriptionState).value(), "terminated");
    EXPECT_EQ(last->header(h_SubscriptionState).param(p_reason), "timeout");
    EXPECT_EQ(last->getBody(), "SIP/2.0 180 Ringing\r\n");
    EXPECT_EQ(subscriptions.events, Events{"subscription terminated"});
    EXPECT_FALSE(s.isValid());
}

TEST_F(ReferTest, RefreshUnansweredByTheHandlerResendsTheState) {
    ServerSubscriptionHandle s = acceptedRefer("Expires: 60\r\n");
    receive(peer("SUBSCRIBE", 3, "Event: refer;id=2\r\nExpires: 120\r\n"));
    auto ok = take();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(ok->header(h_Expires).value(), 120u);
    auto notify = take();
    EXPECT_EQ(notify->header(h_SubscriptionState).param(p_expires), "120");
    EXPECT_EQ(notify->getBody(), "SIP/2.0 100 Trying\r\n");
    EXPECT_EQ(subscriptions.events, Events{"refresh"});
    // The refresh moved the expiry.
    receive(ResponseTo(*notify, 200, ""));
    advance(std::chrono::seconds(100));
    EXPECT_EQ(sentSummary(), Events{});
    EXPECT_TRUE(s.isValid());
}

TEST_F(ReferTest, RefreshRejectedByTheHandlerKeepsTheSubscription) {
    ServerSubscriptionHandle s = acceptedRefer();
    subscriptions.onRefreshDo = [](ServerSubscriptionHandle h) { h->send(h->reject(500)); };
    receive(peer("SUBSCRIBE", 3, "Event: refer;id=2\r\nExpires: 120\r\n"));
    EXPECT_EQ(sentSummary(), Events{"500 SUBSCRIBE"});
    EXPECT_TRUE(s.isValid());
    s->send(s->update(Frag("SIP/2.0 200 OK").get()));
    EXPECT_EQ(sentSummary(), Events{"NOTIFY"});
}

TEST_F(ReferTest, UnsubscribeGetsTheFinalNotify) {
    ServerSubscriptionHandle s = acceptedRefer();
    receive(peer("SUBSCRIBE", 3, "Event: refer;id=2\r\nExpires: 0\r\n"));
    EXPECT_EQ(CodeOf(*take()), 200);
    auto last = take();
    EXPECT_EQ(last->header(h_SubscriptionState).value(), "terminated");
    EXPECT_EQ(last->header(h_SubscriptionState).param(p_reason), "timeout");
    EXPECT_EQ(subscriptions.events, Events{"subscription terminated"});
    EXPECT_FALSE(s.isValid());
}

TEST_F(ReferTest, SubscribeForNoSuchSubscriptionIs481) {
    acceptedRefer();
    receive(peer("SUBSCRIBE", 3, "Event: refer;id=9\r\nExpires: 60\r\n"));
    EXPECT_EQ(sentSummary(), Events{"481 SUBSCRIBE"});
    receive(peer("SUBSCRIBE", 4, "Event: presence\r\nExpires: 60\r\n"));
    EXPECT_EQ(sentSummary(), Events{"481 SUBSCRIBE"});
}

TEST_F(ReferTest, TheCallEndingEndsTheSubscriptionSilently) {
    ServerSubscriptionHandle s = acceptedRefer();
    receive(peer("BYE", 3, ""));
    EXPECT_EQ(sentSummary(), Events{"200 BYE"});
    EXPECT_EQ(subscriptions.events, Events{"subscription terminated"});
    EXPECT_FALSE(s.isValid());
    advance(std::chrono::seconds(700));
    EXPECT_EQ(sentSummary(), Events{});
}

// The INVITE made from an accepted REFER: its progress goes back to the referrer as sipfrag
// NOTIFYs, the final response ending the subscription.
class InviteFromReferTest : public ReferTest, public ::testing::WithParamInterface<int> {};

TEST_P(InviteFromReferTest, ProgressIsNotifiedUntilTheFinalResponse) {
    const std::string referText = peer("REFER", 2, Transfer());
    ServerSubscriptionHandle s = acceptedRefer();
    DialogUsageManager::InviteSessionOptions options;
    options.offer = sipstacktest::MakeSdp("192.0.2.1");
    dum.send(dum.makeInviteSessionFromRefer(*SipMessage::make(referText), s, std::move(options)));
    auto invite = take();
    EXPECT_EQ(invite->header(h_RequestLine).uri().toString(), "sip:carol@example.com");
    EXPECT_EQ(invite->header(h_ReferredBy).uri().toString(), "sip:peer@example.com");
    EXPECT_FALSE(invite->exists(h_Replaces));

    receive(ResponseTo(*invite, 100, ""));
    EXPECT_EQ(sentSummary(), Events{});
    receive(ResponseTo(*invite, 180, "c1"));
    auto ringing = take();
    EXPECT_EQ(ringing->methodStr(), "NOTIFY");
    EXPECT_EQ(ringing->header(h_To).param(p_tag), "b1");
    EXPECT_EQ(ringing->getBody(), "SIP/2.0 180 Reason\r\n");
    EXPECT_EQ(ringing->header(h_SubscriptionState).value(), "active");

    const int code = GetParam();
    receive(ResponseTo(*invite, code, "c1", code == 200 ? sipstacktest::SdpText("192.0.2.7") : ""));
    Events sent;
    std::unique_ptr<SipMessage> last;
    while (!transport.sent.empty()) {
        auto message = take();
        sent.push_back(message->methodStr());
        if (message->methodStr() == "NOTIFY") {
            last = std::move(message);
        }
    }
    // Every final response is acknowledged (the transaction layer does it for failures).
    EXPECT_EQ(sent, (Events{"ACK", "NOTIFY"}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getBody(), "SIP/2.0 " + std::to_string(code) + " Reason\r\n");
    EXPECT_EQ(last->header(h_SubscriptionState).value(), "terminated");
    EXPECT_EQ(subscriptions.events, Events{"subscription terminated"});
}

INSTANTIATE_TEST_SUITE_P(Refer, InviteFromReferTest, ::testing::Values(200, 486, 503));

TEST_F(ReferTest, InviteFromReferCarriesTheEmbeddedReplaces) {
    const std::string referText =
        peer("REFER", 2,
             "Refer-To: <sip:carol@example.com?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2>\r\n");
    ServerSubscriptionHandle s;
    handler.onReferDo = [&s](ServerSubscriptionHandle h) {
        s = h;
        h->send(h->accept(202));
    };
    receive(referText);
    sentSummary();
    dum.send(dum.makeInviteSessionFromRefer(*SipMessage::make(referText), s, {}));
    auto invite = take();
    EXPECT_EQ(invite->header(h_RequestLine).uri().toString(), "sip:carol@example.com");
    EXPECT_EQ(invite->header(h_Replaces).value(), "abc@h");
    EXPECT_EQ(invite->header(h_Replaces).param(p_toTag), "1");
    EXPECT_EQ(invite->header(h_Replaces).param(p_fromTag), "2");
    EXPECT_FALSE(invite->exists(h_ReferredBy));
}

TEST_F(ReferTest, InviteFromReferLeavesOutAMalformedReferredBy) {
    ServerSubscriptionHandle s = acceptedRefer();
    auto refer = SipMessage::make(
        peer("REFER", 2, "Refer-To: <sip:carol@example.com>\r\nReferred-By: <sip:peer@\r\n"));
    dum.send(dum.makeInviteSessionFromRefer(*refer, s, {}));
    auto invite = take();
    EXPECT_EQ(invite->header(h_RequestLine).uri().toString(), "sip:carol@example.com");
    EXPECT_FALSE(invite->exists(h_ReferredBy));
}

// RFC 4488: "Refer-Sub: false" asks for no subscription; the application answers the REFER
// itself and no NOTIFY follows.
struct ReferNoSubCase {
    const char* name;
    int answer;  // 0: left unanswered
    std::string sent;
    bool saysNoSub;
};

class ReferNoSubTest : public ReferTest, public ::testing::WithParamInterface<ReferNoSubCase> {};

TEST_P(ReferNoSubTest, AnsweredWithoutSubscription) {
    const ReferNoSubCase& c = GetParam();
    handler.onReferNoSubDo = [&c](InviteSessionHandle h) {
        if (c.answer >= 300) {
            h->rejectReferNoSub(c.answer);
        } else if (c.answer != 0) {
            h->acceptReferNoSub(c.answer);
        }
    };
    receive(peer("REFER", 2, Transfer("Refer-Sub: false\r\n")));
    EXPECT_EQ(takeEvents(), Events{"refer nosub sip:carol@example.com"});
    auto response = take();
    EXPECT_EQ(std::to_string(CodeOf(*response)) + " " + response->methodStr(), c.sent);
    const auto& referSub = response->header(ExtensionHeader("Refer-Sub"));
    EXPECT_EQ(!referSub.empty() && referSub.front().value() == "false", c.saysNoSub);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(sentSummary(), Events{}) << "no NOTIFY follows";
    EXPECT_EQ(subscriptions.events, Events{});
    // Nothing is left to answer.
    EXPECT_THROW(handler.clients.at(0)->acceptReferNoSub(), UsageUseException);
}

INSTANTIATE_TEST_SUITE_P(Refer, ReferNoSubTest,
                         ::testing::Values(ReferNoSubCase{"Accepted", 202, "202 REFER", true},
                                           ReferNoSubCase{"Rejected", 403, "403 REFER", false},
                                           ReferNoSubCase{"LeftUnanswered", 0, "603 REFER", false}),
                         [](const ::testing::TestParamInfo<ReferNoSubCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ReferTest, ReferSubTrueKeepsTheSubscription) {
    handler.onReferDo = [](ServerSubscriptionHandle s) { s->send(s->accept(202)); };
    receive(peer("REFER", 2, Transfer("Refer-Sub: true\r\n")));
    EXPECT_EQ(sentSummary(), (Events{"202 REFER", "NOTIFY"}));
}

TEST_F(ReferTest, WithoutAReferHandlerTheReferStillWorks) {
    dum.addServerSubscriptionHandler("refer", nullptr);
    ServerSubscriptionHandle s = acceptedRefer();
    EXPECT_TRUE(s.isValid());
    s->end();
    EXPECT_EQ(take()->header(h_SubscriptionState).param(p_reason), "noresource");
}

}  // namespace
}  // namespace sip

namespace sip {
namespace {

// Records the subscriber-side callbacks; `reply` answers each update (0: left to the stack).
class RecordingClientHandler : public ClientSubscriptionHandler {
public:
    void onNewSubscription(ClientSubscriptionHandle h, const SipMessage&) override {
        last = h;
        events.push_back("new subscription");
    }
    void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& n, bool) override {
        events.push_back("active " + n.getBody());
        answer(h);
    }
    void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& n, bool) override {
        events.push_back("pending " + n.getBody());
        answer(h);
    }
    void onUpdateExtension(ClientSubscriptionHandle, const SipMessage& n, bool) override {
        events.push_back("extension " + n.getBody());
    }
    void onTerminated(ClientSubscriptionHandle h, const SipMessage* n) override {
        EXPECT_TRUE(h.isValid()) << "the handle is valid during onTerminated";
        events.push_back("terminated " + (n ? n->getBody() : std::string("here")));
    }
    void answer(ClientSubscriptionHandle h) {
        if (reply >= 300) {
            h->rejectUpdate(reply);
        } else if (reply != 0) {
            h->acceptUpdate(reply);
        }
    }

    Events events;
    int reply = 0;
    ClientSubscriptionHandle last;
};

// An outgoing call the peer answered; this agent refers the peer to Carol.
class ReferSentTest : public sipstacktest::InviteSessionFixture {
protected:
    ReferSentTest() {
        profile->addAllowedMethod(NOTIFY);
        profile->addSupportedMimeType(NOTIFY, Mime("message", "sipfrag"));
        dum.addClientSubscriptionHandler("refer", &subscriptions);
        invite = callOut();
        receive(ResponseTo(*invite, 200, "b1", sipstacktest::SdpText("192.0.2.9")));
        take();
        takeEvents();
        call = handler.clients.at(0);
    }

    std::unique_ptr<SipMessage> sendRefer(bool subscribe = true) {
        call->refer(NameAddr("<sip:carol@example.com>"), subscribe);
        return take();
    }
    // A NOTIFY from the peer with `state` and a sipfrag of `status`.
    std::string notify(unsigned cseq, const std::string& event, const std::string& state,
                       const std::string& status) {
        sipstacktest::PeerRequest request;
        request.method = "NOTIFY";
        request.branch = "z9hG4bKnotify" + std::to_string(cseq);
        request.uri = invite->header(h_Contacts).front().uri().toString();
        request.from = "<sip:peer@example.com>;tag=b1";
        request.to = invite->header(h_From).toString();
        request.callId = invite->header(h_CallId).value();
        request.cseq = cseq;
        request.extra = "Event: " + event + "\r\n" +
                        (state.empty() ? "" : "Subscription-State: " + state + "\r\n") +
                        "Content-Type: message/sipfrag\r\n";
        std::string text = Text(request);
        const std::string body = status + "\r\n";
        text.replace(text.find("Content-Length: 0"), 17,
                     "Content-Length: " + std::to_string(body.size()));
        return text + body;
    }
    std::string referEvent(const SipMessage& refer) {
        return "refer;id=" + std::to_string(refer.header(h_CSeq).sequence());
    }

    std::unique_ptr<SipMessage> invite;
    ClientInviteSessionHandle call;
    RecordingClientHandler subscriptions;
};

TEST_F(ReferSentTest, ReferCarriesTargetReferredByAndContact) {
    auto refer = sendRefer();
    EXPECT_EQ(refer->methodStr(), "REFER");
    EXPECT_EQ(refer->header(h_ReferTo).uri().toString(), "sip:carol@example.com");
    EXPECT_EQ(refer->header(h_ReferredBy).uri().toString(), "sip:me@example.com");
    EXPECT_TRUE(refer->exists(h_Contacts));
    EXPECT_EQ(refer->header(h_To).param(p_tag), "b1");
    EXPECT_TRUE(refer->header(ExtensionHeader("Refer-Sub")).empty());
    EXPECT_EQ(sendRefer(false)->header(ExtensionHeader("Refer-Sub")).front().value(), "false");
}

TEST_F(ReferSentTest, NotifiesReportTheOutcomeUntilTerminated) {
    auto refer = sendRefer();
    receive(ResponseTo(*refer, 202, ""));
    EXPECT_EQ(takeEvents(), Events{"refer accepted 202"});
    receive(notify(1, referEvent(*refer), "active;expires=60", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    receive(notify(2, referEvent(*refer), "terminated;reason=noresource", "SIP/2.0 200 OK"));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(subscriptions.events, (Events{"new subscription", "active SIP/2.0 100 Trying\r\n",
                                            "terminated SIP/2.0 200 OK\r\n"}));
    // Over: one more NOTIFY names no subscription.
    receive(notify(3, referEvent(*refer), "active", "SIP/2.0 200 OK"));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
    EXPECT_TRUE(call->isConnected());
}

TEST_F(ReferSentTest, NotifyBeforeThe202GivesTheSubscriptionWithIt) {
    auto refer = sendRefer();
    receive(notify(1, referEvent(*refer), "pending", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    receive(ResponseTo(*refer, 202, ""));
    EXPECT_EQ(takeEvents(), Events{"refer accepted 202 with subscription"});
    EXPECT_EQ(subscriptions.events, (Events{"new subscription", "pending SIP/2.0 100 Trying\r\n"}));
}

TEST_F(ReferSentTest, TheHandlerChoosesTheAnswerToANotify) {
    subscriptions.reply = 415;
    auto refer = sendRefer();
    receive(ResponseTo(*refer, 202, ""));
    receive(notify(1, referEvent(*refer), "active", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"415 NOTIFY"});
}

TEST_F(ReferSentTest, NotifiesThatNameNoReferAreRefused) {
    auto refer = sendRefer();
    receive(ResponseTo(*refer, 202, ""));
    receive(notify(1, "refer;id=77", "active", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
    receive(notify(2, "presence", "active", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
    // RFC 6665 8.2.3: Subscription-State is mandatory.
    receive(notify(3, referEvent(*refer), "", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"400 NOTIFY"});
}

TEST_F(ReferSentTest, EndUnsubscribesAndTheCallEndingEndsItSilently) {
    auto refer = sendRefer();
    receive(ResponseTo(*refer, 202, ""));
    receive(notify(1, referEvent(*refer), "active", "SIP/2.0 100 Trying"));
    take();
    receive(notify(2, referEvent(*refer), "active", "SIP/2.0 180 Ringing"));
    take();
    ClientSubscriptionHandle first = subscriptions.last;
    // A second REFER's subscription is ended by the call.
    auto second = sendRefer();
    receive(ResponseTo(*second, 202, ""));
    receive(notify(3, referEvent(*second), "active", "SIP/2.0 100 Trying"));
    take();
    subscriptions.events.clear();

    first->end();
    auto unsubscribe = take();
    EXPECT_EQ(unsubscribe->methodStr(), "SUBSCRIBE");
    EXPECT_EQ(unsubscribe->header(h_Event).param(p_id), "2");
    EXPECT_EQ(unsubscribe->header(h_Expires).value(), 0u);
    EXPECT_EQ(subscriptions.events, Events{"terminated here"});
    pump();
    EXPECT_FALSE(first.isValid());

    call->end();
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    receive(ResponseTo(*bye, 200, ""));
    EXPECT_EQ(sentSummary(), Events{});
    EXPECT_EQ(subscriptions.events, (Events{"terminated here", "terminated here"}));
    EXPECT_FALSE(subscriptions.last.isValid());
}

// A REFER that fails is reported once and never sent again, whatever the failure (a peer or
// proxy that keeps answering 408 or 503 is not hammered).
class ReferFailureTest : public ReferSentTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReferFailureTest, ReportedOnceAndNotRetried) {
    auto refer = sendRefer();
    receive(ResponseTo(*refer, GetParam(), "", "", "Retry-After: 1\r\n"));
    EXPECT_EQ(takeEvents(), Events{"refer rejected " + std::to_string(GetParam())});
    advance(std::chrono::seconds(120));
    EXPECT_EQ(sentSummary(), Events{});
    EXPECT_TRUE(call->isConnected());
    // Its subscription never comes.
    receive(notify(1, referEvent(*refer), "active", "SIP/2.0 100 Trying"));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
}

INSTANTIATE_TEST_SUITE_P(Refer, ReferFailureTest, ::testing::Values(403, 408, 488, 503));

// Attended transfer (RFC 3891 7.1): the Refer-To names the other call's peer with Replaces for
// that call's dialog as the peer of that call knows it.
TEST_F(ReferSentTest, ReferWithReplacesNamesTheOtherDialog) {
    auto second = callOut();
    receive(ResponseTo(*second, 200, "c1", sipstacktest::SdpText("192.0.2.7")));
    take();
    ClientInviteSessionHandle other = handler.clients.back();
    call->refer(NameAddr("<sip:carol@192.0.2.7>"), other->getSessionHandle());
    auto refer = take();
    ASSERT_EQ(refer->methodStr(), "REFER");
    const Uri& target = refer->header(h_ReferTo).uri();
    EXPECT_EQ(target.host(), "192.0.2.7");
    ASSERT_TRUE(target.hasEmbedded());
    const CallID& replaces = target.embedded().header(h_Replaces);
    EXPECT_EQ(replaces.value(), second->header(h_CallId).value());
    EXPECT_EQ(replaces.param(p_toTag), "c1");
    EXPECT_EQ(replaces.param(p_fromTag), second->header(h_From).param(p_tag));
    // Written escaped inside the URI, and read back the same by the peer.
    auto reparsed = SipMessage::make(refer->encode());
    EXPECT_EQ(reparsed->header(h_ReferTo).uri().embedded().header(h_Replaces).param(p_toTag), "c1");
}

TEST_F(ReferSentTest, ReferWithReplacesOfAnEndedCallIsRefused) {
    auto second = callOut();
    receive(ResponseTo(*second, 200, "c1", sipstacktest::SdpText("192.0.2.7")));
    take();
    InviteSessionHandle other = handler.clients.back()->getSessionHandle();
    other->end();
    take();
    EXPECT_THROW(call->refer(NameAddr("<sip:carol@192.0.2.7>"), other), UsageUseException);
    EXPECT_EQ(sentSummary(), Events{});
}

TEST_F(ReferSentTest, NoReferBeforeTheCallIsUp) {
    // A second call, still ringing: its early session refuses REFER.
    auto early = callOut();
    receive(ResponseTo(*early, 180, "e1"));
    EXPECT_THROW(handler.clients.back()->refer(NameAddr("<sip:carol@example.com>")),
                 UsageUseException);
}

}  // namespace
}  // namespace sip
