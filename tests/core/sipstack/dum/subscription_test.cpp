#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/multipartmixedcontents.h"
#include "subscriptionfixture.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using sipstacktest::CodeOf;
using sipstacktest::NotifyParts;
using sipstacktest::RequestFailureCase;
using sipstacktest::ResponseTo;
using Events = std::vector<std::string>;

class SubscriptionTest : public sipstacktest::SubscriptionFixture {
protected:
    NotifyParts notifyOf(unsigned cseq, const std::string& state, const std::string& body = "",
                         const std::string& toTag = "n1") {
        NotifyParts s;
        s.cseq = cseq;
        s.state = state;
        s.body = body;
        s.toTag = toTag;
        return s;
    }
};

TEST_F(SubscriptionTest, FirstSubscribeNamesEventExpiryAndContact) {
    auto sent = subscribe(600);
    EXPECT_EQ(sent->methodStr(), "SUBSCRIBE");
    EXPECT_EQ(sent->header(h_RequestLine).uri().toString(), "sip:bob@example.com");
    EXPECT_EQ(sent->header(h_Event).value(), "presence");
    EXPECT_FALSE(sent->header(h_Event).exists(p_id)) << "a notifier matches the Event exactly";
    EXPECT_EQ(sent->header(h_Expires).value(), 600u);
    EXPECT_FALSE(sent->header(h_To).exists(p_tag));
    EXPECT_EQ(sent->header(h_Contacts).size(), 1u);
    EXPECT_EQ(sent->header(h_Accepts).size(), 1u);
    EXPECT_TRUE(sent->exists(ExtensionHeader("X-Sub-Ready")));
}

TEST_F(SubscriptionTest, DefaultExpiryComesFromTheProfile) {
    profile->setDefaultSubscriptionTime(1800);
    EXPECT_EQ(subscribe(0)->header(h_Expires).value(), 1800u);
}

TEST_F(SubscriptionTest, NotifyBeforeTheTwoHundredMakesTheSubscription) {
    auto sent = subscribe();
    receive(Notify(*sent, notifyOf(1, "pending;expires=600")));
    EXPECT_EQ(subscriptions.take(), (Events{"new n1", "pending"}));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    receive(ResponseTo(*sent, 202, "n1", "", "Expires: 600\r\n"));
    receive(Notify(*sent, notifyOf(2, "active;expires=600", "open")));
    EXPECT_EQ(subscriptions.take(), Events{"active open"});
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    // Refreshed in the dialog at 90 % of the duration granted.
    advance(539s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    auto refresh = take();
    EXPECT_EQ(refresh->methodStr(), "SUBSCRIBE");
    EXPECT_EQ(refresh->header(h_To).param(p_tag), "n1");
    EXPECT_EQ(refresh->header(h_RequestLine).uri().user(), "bob-n1");
    EXPECT_EQ(refresh->header(h_CSeq).sequence(), sent->header(h_CSeq).sequence() + 1);
    EXPECT_EQ(refresh->header(h_Expires).value(), 600u);
    EXPECT_EQ(refresh->header(h_Accepts).size(), 1u) << "the refresh takes what the first took";
    EXPECT_EQ(refresh->header(h_Contacts).size(), 1u);
    EXPECT_TRUE(refresh->exists(ExtensionHeader("X-Sub-Ready")))
        << "the handler decorates every SUBSCRIBE, the body of a refresh included";
}

TEST_F(SubscriptionTest, TheNotifiersExpiryRulesTheRefresh) {
    auto sent = subscribe(3600);
    receive(ResponseTo(*sent, 200, "n1", "", "Expires: 3600\r\n"));
    receive(Notify(*sent, notifyOf(1, "active;expires=100", "open")));
    take();
    EXPECT_EQ(subscriptions.last->getExpires(), 100u);
    advance(89s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    EXPECT_EQ(sentSummary(), Events{"SUBSCRIBE"});
}

TEST_F(SubscriptionTest, RequestRefreshWaitsForTheSubscribeUnderWay) {
    auto sent = subscribe();
    auto handle = establish(*sent);
    handle->requestRefresh(300);
    auto first = take();
    EXPECT_EQ(first->header(h_Expires).value(), 300u);
    handle->requestRefresh();
    EXPECT_TRUE(transport.sent.empty()) << "one SUBSCRIBE at a time";
    receive(ResponseTo(*first, 200, "", "", "Expires: 300\r\n"));
    auto second = take();
    EXPECT_EQ(second->header(h_CSeq).sequence(), first->header(h_CSeq).sequence() + 1);
    EXPECT_EQ(second->header(h_Expires).value(), 300u);
}

// How the handler answers a NOTIFY, and what goes back to the notifier.
struct AnswerCase {
    const char* name;
    int code;  // 0: left unanswered
    int sent;
};

class NotifyAnswerTest : public SubscriptionTest,
                         public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(NotifyAnswerTest, TheHandlersCodeGoesBack) {
    const AnswerCase& c = GetParam();
    subscriptions.onUpdateDo = [&c](ClientSubscriptionHandle h, const SipMessage&) {
        if (c.code >= 300) {
            h->rejectUpdate(c.code);
        } else if (c.code != 0) {
            h->acceptUpdate(c.code);
        }
    };
    auto sent = subscribe();
    receive(ResponseTo(*sent, 200, "n1", "", "Expires: 600\r\n"));
    receive(Notify(*sent, notifyOf(1, "active;expires=600", "<bad")));
    auto response = take();
    EXPECT_EQ(CodeOf(*response), c.sent);
    EXPECT_EQ(response->header(h_To).param(p_tag), sent->header(h_From).param(p_tag));
    EXPECT_TRUE(transport.sent.empty()) << "one answer per NOTIFY";
    EXPECT_TRUE(subscriptions.last.isValid()) << "a refused NOTIFY does not end it here";
}

INSTANTIATE_TEST_SUITE_P(Codes, NotifyAnswerTest,
                         ::testing::Values(AnswerCase{"Unanswered", 0, 200},
                                           AnswerCase{"Accepted", 200, 200},
                                           AnswerCase{"ParseError", 400, 400},
                                           AnswerCase{"UnknownType", 415, 415},
                                           AnswerCase{"InternalError", 500, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a NOTIFY's body looks like when its handler gets it: read where the message was queued
// (the stack's thread), multipart parts included, or, when any of it does not read, as received,
// so that the handler's own read meets the error.
struct ReadAheadCase {
    const char* name;
    std::string contentType;
    std::string body;
    // Whether the body and every part arrive read.
    bool read;
    // Whether the handler's first read of the body raises the reader's error.
    bool raises;
};

const std::string kNested =
    "--b1\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
    "--b1\r\nContent-Type: multipart/mixed;boundary=b2\r\n\r\n"
    "--b2\r\nContent-Type: text/plain\r\n\r\ninner\r\n--b2--\r\n"
    "\r\n--b1--\r\n";

class NotifyBodyReadAheadTest : public SubscriptionTest,
                                public ::testing::WithParamInterface<ReadAheadCase> {};

// Whether `body` and, down its multipart parts, every part was read; asks nothing that reads.
bool ReadThrough(const Contents& body) {
    if (!body.isParsed()) {
        return false;
    }
    const auto* multipart = dynamic_cast<const MultipartMixedContents*>(&body);
    if (multipart == nullptr) {
        return true;
    }
    for (const auto& part : multipart->parts()) {
        if (!ReadThrough(*part)) {
            return false;
        }
    }
    return true;
}

TEST_P(NotifyBodyReadAheadTest, TheBodyArrivesReadOrAsReceived) {
    const ReadAheadCase& c = GetParam();
    profile->addSupportedMimeType(NOTIFY, Mime("multipart", "mixed"));
    auto sent = subscribe();
    establish(*sent);
    std::vector<bool> read;
    std::vector<bool> raised;
    subscriptions.onUpdateDo = [&](ClientSubscriptionHandle, const SipMessage& n) {
        read.push_back(ReadThrough(*n.getContents()));
        try {
            n.getContents()->checkParsed();
            raised.push_back(false);
        } catch (const ParseException&) {
            raised.push_back(true);
        }
    };
    NotifyParts parts = notifyOf(2, "active;expires=600", c.body);
    parts.contentType = c.contentType;
    receive(Notify(*sent, parts));
    EXPECT_EQ(read, std::vector<bool>{c.read});
    EXPECT_EQ(raised, std::vector<bool>{c.raises});
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, NotifyBodyReadAheadTest,
    ::testing::Values(
        ReadAheadCase{"Document", "application/pidf+xml", "open", true, false},
        ReadAheadCase{"NestedMultipart", "multipart/mixed;boundary=b1", kNested, true, false},
        ReadAheadCase{"NoBoundary", "multipart/mixed", kNested, false, true},
        // The outer body reads; its inner part, unread, keeps its error for whoever opens it.
        ReadAheadCase{"UnclosedInnerPart", "multipart/mixed;boundary=b1",
                      kNested.substr(0, kNested.find("--b2--")) + "\r\n--b1--\r\n", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscriptionTest, AnswersOutsideTheCallbackAreRefused) {
    auto sent = subscribe();
    auto handle = establish(*sent);
    EXPECT_THROW(handle->acceptUpdate(200), UsageUseException);
    subscriptions.onUpdateDo = [](ClientSubscriptionHandle h, const SipMessage&) {
        EXPECT_THROW(h->acceptUpdate(404), UsageUseException);
        EXPECT_THROW(h->rejectUpdate(200), UsageUseException);
    };
    receive(Notify(*sent, notifyOf(2, "active", "busy")));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
}

TEST_F(SubscriptionTest, MalformedOrStrayNotifies) {
    auto sent = subscribe();
    auto handle = establish(*sent);
    // RFC 6665 8.2.3: Subscription-State is mandatory.
    receive(Notify(*sent, notifyOf(2, "", "open")));
    EXPECT_EQ(sentSummary(), Events{"400 NOTIFY"});
    // An event the dialog has no subscription for.
    NotifyParts other = notifyOf(3, "active", "x");
    other.event = "dialog";
    receive(Notify(*sent, other));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
    // A dialog this agent never had, of a Call-ID it does not know.
    std::string stray = Notify(*sent, notifyOf(1, "active", "x", "zz"));
    stray.replace(stray.find(sent->header(h_CallId).value()), sent->header(h_CallId).value().size(),
                  "unknown-call");
    receive(stray);
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
    EXPECT_EQ(subscriptions.take(), Events{});
    EXPECT_TRUE(handle.isValid());
}

TEST_F(SubscriptionTest, ANotifyOlderThanTheLastIsRefusedByTheDialog) {
    auto sent = subscribe();
    establish(*sent);
    receive(Notify(*sent, notifyOf(3, "active", "late")));
    receive(Notify(*sent, notifyOf(2, "active", "early")));
    // RFC 3261 12.2.2: a CSeq below the last one is answered 500; the state stays the newer.
    EXPECT_EQ(sentSummary(), (Events{"200 NOTIFY", "500 NOTIFY"}));
    EXPECT_EQ(subscriptions.take(), Events{"active late"});
}

// A NOTIFY that ends the subscription: what RFC 6665 4.1.3's reason allows next.
struct TerminateCase {
    const char* name;
    std::string state;
    int handlerAnswer;
    Events events;
    // Seconds until the new SUBSCRIBE; -1: none is ever sent.
    int resubscribeAfter;
};

class TerminateReasonTest : public SubscriptionTest,
                            public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateReasonTest, RetriesOnlyWhereTheReasonAllows) {
    const TerminateCase& c = GetParam();
    subscriptions.retryAnswer = c.handlerAnswer;
    auto sent = subscribe();
    auto handle = establish(*sent);
    receive(Notify(*sent, notifyOf(2, c.state)));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(subscriptions.take(), c.events);
    if (c.resubscribeAfter < 0) {
        pump();
        EXPECT_FALSE(handle.isValid());
        advance(4000s);
        EXPECT_TRUE(transport.sent.empty()) << "no resubscribe loop";
        return;
    }
    EXPECT_TRUE(handle.isValid());
    if (c.resubscribeAfter > 0) {
        advance(std::chrono::seconds(c.resubscribeAfter - 1));
        EXPECT_TRUE(transport.sent.empty()) << "not before the wait";
    }
    advance(1s);
    auto again = take();
    EXPECT_EQ(again->methodStr(), "SUBSCRIBE");
    EXPECT_FALSE(again->header(h_To).exists(p_tag)) << "a new subscription, outside the dialog";
    EXPECT_GT(again->header(h_CSeq).sequence(), sent->header(h_CSeq).sequence());
    EXPECT_EQ(again->header(h_CallId).value(), sent->header(h_CallId).value());
    // The new subscription reaches the same handle.
    receive(ResponseTo(*again, 200, "n2", "", "Expires: 600\r\n"));
    receive(Notify(*again, notifyOf(1, "active", "back", "n2")));
    EXPECT_EQ(subscriptions.take(), (Events{"new n2", "active back"}));
    EXPECT_EQ(subscriptions.last, handle);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, TerminateReasonTest,
    ::testing::Values(
        TerminateCase{
            "Rejected", "terminated;reason=rejected", 0, {"terminated notify rejected"}, -1},
        TerminateCase{
            "NoResource", "terminated;reason=noresource", 0, {"terminated notify noresource"}, -1},
        TerminateCase{
            "Invariant", "terminated;reason=invariant", 0, {"terminated notify invariant"}, -1},
        TerminateCase{"DeactivatedAtOnce", "terminated;reason=deactivated", 0, {"retry 0"}, 0},
        TerminateCase{"TimeoutRefused",
                      "terminated;reason=timeout",
                      -1,
                      {"retry 0", "terminated notify timeout"},
                      -1},
        TerminateCase{"ProbationWaitsRetryAfter",
                      "terminated;reason=probation;retry-after=120",
                      0,
                      {"retry 120"},
                      120},
        TerminateCase{"GiveUpBacksOff", "terminated;reason=giveup", 0, {"retry -1"}, 30},
        TerminateCase{"HandlerWaitsLonger", "terminated;reason=giveup", 90, {"retry -1"}, 90},
        TerminateCase{"NoReasonBacksOff", "terminated", 0, {"retry -1"}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscriptionTest, BackOffGrowsUntilANotifyComes) {
    subscriptions.retryAnswer = 0;
    auto sent = subscribe();
    establish(*sent);
    receive(Notify(*sent, notifyOf(2, "terminated;reason=giveup")));
    take();
    advance(30s);
    auto second = take();
    receive(ResponseTo(*second, 200, "n2", "", "Expires: 600\r\n"));
    receive(Notify(*second, notifyOf(1, "terminated;reason=giveup", "", "n2")));
    take();
    advance(59s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    EXPECT_EQ(sentSummary(), Events{"SUBSCRIBE"});
}

TEST_F(SubscriptionTest, EachForkIsItsOwnSubscription) {
    auto sent = subscribe();
    receive(ResponseTo(*sent, 200, "n1", "", "Expires: 600\r\n"));
    receive(Notify(*sent, notifyOf(1, "active;expires=600", "one", "n1")));
    receive(Notify(*sent, notifyOf(1, "active;expires=300", "two", "n2")));
    EXPECT_EQ(sentSummary(), (Events{"200 NOTIFY", "200 NOTIFY"}));
    EXPECT_EQ(subscriptions.take(), (Events{"new n1", "active one", "new n2", "active two"}));
    ASSERT_EQ(subscriptions.forks.size(), 2u);
    ClientSubscriptionHandle one = subscriptions.forks[0];
    ClientSubscriptionHandle two = subscriptions.forks[1];
    EXPECT_NE(one, two);
    // Each fork refreshes in its own dialog on its own schedule.
    advance(270s);
    auto refresh = take();
    EXPECT_EQ(refresh->header(h_To).param(p_tag), "n2");
    receive(ResponseTo(*refresh, 200, "", "", "Expires: 300\r\n"));
    // Ending one fork leaves the other.
    one->end();
    auto unsubscribe = take();
    EXPECT_EQ(unsubscribe->header(h_To).param(p_tag), "n1");
    EXPECT_EQ(unsubscribe->header(h_Expires).value(), 0u);
    receive(ResponseTo(*unsubscribe, 200, "", "", "Expires: 0\r\n"));
    receive(Notify(*sent, notifyOf(2, "terminated;reason=timeout", "", "n1")));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(subscriptions.take(), Events{"terminated notify timeout"});
    pump();
    EXPECT_FALSE(one.isValid());
    ASSERT_TRUE(two.isValid());
    receive(Notify(*sent, notifyOf(2, "active", "still", "n2")));
    EXPECT_EQ(subscriptions.take(), Events{"active still"});
    take();
    // A late NOTIFY in the ended fork's dialog makes no new subscription.
    receive(Notify(*sent, notifyOf(3, "active", "late", "n1")));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"});
    EXPECT_EQ(subscriptions.take(), Events{});
}

TEST_F(SubscriptionTest, NoNotifyAfterTheTwoHundredIsReported) {
    auto sent = subscribe();
    receive(ResponseTo(*sent, 200, "n1", "", "Expires: 600\r\n"));
    advance(31s);
    EXPECT_EQ(subscriptions.take(), Events{});
    advance(1s);
    EXPECT_EQ(subscriptions.take(), Events{"no notify"});
    ASSERT_TRUE(subscriptions.last.isValid()) << "ending it is the application's decision";
    subscriptions.last->end(true);
    EXPECT_EQ(subscriptions.take(), Events{"terminated here"});
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SubscriptionTest, ANotifyInTimeStopsTheWait) {
    auto sent = subscribe();
    establish(*sent);
    advance(40s);
    EXPECT_EQ(subscriptions.take(), Events{});
}

TEST_F(SubscriptionTest, UnsubscribeEndsWithTheFinalNotifyOrItsTimeOut) {
    auto sent = subscribe();
    auto handle = establish(*sent);
    handle->end();
    auto unsubscribe = take();
    EXPECT_EQ(unsubscribe->header(h_Expires).value(), 0u);
    EXPECT_EQ(subscriptions.take(), Events{});
    receive(ResponseTo(*unsubscribe, 200, "", "", "Expires: 0\r\n"));
    receive(Notify(*sent, notifyOf(2, "terminated;reason=timeout")));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(subscriptions.take(), Events{"terminated notify timeout"}) << "no retry when ending";

    auto second = subscribe();
    auto other = establish(*second, "m1");
    other->end();
    take();
    advance(32s);
    EXPECT_EQ(subscriptions.take(), Events{"terminated here"});
    pump();
    EXPECT_FALSE(other.isValid());
}

TEST_F(SubscriptionTest, EndingBeforeTheAnswerUnsubscribesAfterIt) {
    auto sent = subscribe();
    subscriptions.last = ClientSubscriptionHandle();
    receive(Notify(*sent, notifyOf(1, "pending")));
    take();
    subscriptions.last->end();
    EXPECT_TRUE(transport.sent.empty()) << "one SUBSCRIBE at a time";
    receive(ResponseTo(*sent, 202, "n1", "", "Expires: 600\r\n"));
    auto unsubscribe = take();
    EXPECT_EQ(unsubscribe->header(h_Expires).value(), 0u);
}

TEST_F(SubscriptionTest, ImmediateEndSendsNothing) {
    auto sent = subscribe();
    auto handle = establish(*sent);
    handle->end(true);
    EXPECT_EQ(subscriptions.take(), Events{"terminated here"});
    EXPECT_TRUE(transport.sent.empty());
    pump();
    receive(Notify(*sent, notifyOf(2, "active", "late")));
    EXPECT_EQ(sentSummary(), Events{"481 NOTIFY"}) << "a NOTIFY that matches nothing";
}

TEST_F(SubscriptionTest, AListenerMayEndTheSubscriptionInsideItsUpdate) {
    auto sent = subscribe();
    receive(ResponseTo(*sent, 200, "n1", "", "Expires: 600\r\n"));
    subscriptions.onUpdateDo = [](ClientSubscriptionHandle h, const SipMessage&) { h->end(true); };
    receive(Notify(*sent, notifyOf(1, "active", "open")));
    EXPECT_EQ(sentSummary(), Events{"200 NOTIFY"});
    EXPECT_EQ(subscriptions.take(), (Events{"new n1", "active open", "terminated here"}));
}

// A SUBSCRIBE answered with a failure.
class SubscribeFailureTest : public SubscriptionTest,
                             public ::testing::WithParamInterface<RequestFailureCase> {};

TEST_P(SubscribeFailureTest, EndsOrRetries) {
    const RequestFailureCase& c = GetParam();
    subscriptions.retryAnswer = c.handlerAnswer;
    auto sent = subscribe();
    receive(ResponseTo(*sent, c.code, "f1", "", c.headers));
    EXPECT_EQ(subscriptions.take(), c.events);
    auto again = takeSentAgainAfter(c.againAfter);
    if (!again) return;
    EXPECT_EQ(again->methodStr(), "SUBSCRIBE");
    EXPECT_GT(again->header(h_CSeq).sequence(), sent->header(h_CSeq).sequence());
    EXPECT_NE(again->header(h_Vias).front().param(p_branch),
              sent->header(h_Vias).front().param(p_branch));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SubscribeFailureTest,
    ::testing::Values(
        RequestFailureCase{"NotFound", 404, "", 0, {"terminated 404"}, -1},
        RequestFailureCase{"BadEvent", 489, "", 0, {"terminated 489"}, -1},
        RequestFailureCase{"Forbidden", 403, "", 0, {"terminated 403"}, -1},
        RequestFailureCase{"UnavailableRetried", 503, "Retry-After: 10\r\n", 0, {"retry 10"}, 10},
        RequestFailureCase{"TimeoutBacksOff", 408, "", 0, {"retry -1"}, 30},
        RequestFailureCase{"RetryRefused", 503, "", -1, {"retry -1", "terminated 503"}, -1},
        RequestFailureCase{"IntervalTooBrief", 423, "Min-Expires: 1200\r\n", 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscriptionTest, IntervalTooBriefAsksWithTheMinimumOnce) {
    auto sent = subscribe(60);
    receive(ResponseTo(*sent, 423, "f1", "", "Min-Expires: 1200\r\n"));
    auto again = take();
    EXPECT_EQ(again->header(h_Expires).value(), 1200u);
    receive(ResponseTo(*again, 423, "f1", "", "Min-Expires: 3600\r\n"));
    EXPECT_EQ(subscriptions.take(), Events{"terminated 423"});
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SubscriptionTest, ARefreshAnsweredWith481Ends) {
    subscriptions.retryAnswer = 0;
    auto sent = subscribe();
    auto handle = establish(*sent);
    handle->requestRefresh();
    receive(ResponseTo(*take(), 481, ""));
    EXPECT_EQ(subscriptions.take(), Events{"terminated 481"}) << "481 is never retried";
    advance(4000s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SubscriptionTest, TheFlowOfTheDialogClosing) {
    auto sent = subscribe();
    establish(*sent);
    controller.onConnectionTerminated(kFlow + 1);
    pump();
    EXPECT_EQ(subscriptions.take(), Events{});
    controller.onConnectionTerminated(kFlow);
    pump();
    EXPECT_EQ(subscriptions.take(), Events{"flow terminated"});
}

// A proxy that challenges every request (RFC 3261 22.3): the first SUBSCRIBE and the refreshes
// in the dialog are sent again with credentials, each as a new request.
TEST_F(SubscriptionTest, ChallengesAreAnsweredOutsideAndInsideTheDialog) {
    profile->setDigestCredential("example.com", "me", "secret");
    const std::string challenge =
        "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", algorithm=MD5\r\n";
    auto sent = subscribe();
    receive(ResponseTo(*sent, 407, "px", "", challenge));
    auto again = take();
    EXPECT_TRUE(again->exists(h_ProxyAuthorizations));
    EXPECT_EQ(again->header(h_CSeq).sequence(), sent->header(h_CSeq).sequence() + 1);
    auto handle = establish(*again);
    handle->requestRefresh();
    auto refresh = take();
    receive(ResponseTo(*refresh, 407, "", "", challenge));
    auto answered = take();
    EXPECT_EQ(answered->methodStr(), "SUBSCRIBE");
    EXPECT_EQ(answered->header(h_To).param(p_tag), "n1");
    EXPECT_TRUE(answered->exists(h_ProxyAuthorizations));
    EXPECT_EQ(answered->header(h_CSeq).sequence(), refresh->header(h_CSeq).sequence() + 1);
    receive(ResponseTo(*answered, 200, "", "", "Expires: 600\r\n"));
    EXPECT_EQ(subscriptions.take(), Events{});
    EXPECT_TRUE(handle.isValid());
}

TEST_F(SubscriptionTest, SendingWithoutAHandlerForTheEventIsRefused) {
    auto request =
        dum.makeSubscription(NameAddr("<sip:bob@example.com>"), nullptr, "dialog", nullptr);
    EXPECT_THROW(dum.send(request), BaseException);
}

}  // namespace
}  // namespace sip
