// One subscription through its whole road: the client handler sends the SUBSCRIBE, the
// notifier's NOTIFYs reach the usage and are answered from its listeners' outcome, and the
// usage stops, refreshes, restarts and reports lost servers. The message-summary usage stands
// for every usage here; what the others add is tested with them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/mwicounts.h"
#include "sip_manager/ua/imwisubscription.h"
#include "sip_manager/ua/mwiuac.h"
#include "subscriptionfixture.h"
#include "support/wrongthread.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

// The one body type the message-summary usage accepts; the tests send other types to provoke a
// 415.
const std::string kMwiType = "application/simple-message-summary";
// In a message summary the counts are new/old with the urgent ones in brackets: 2 new and 8 old
// voice messages, of them 0 new and 2 old urgent. Each line ends in CR LF.
const std::string kMwi = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n";

// Tests drive both ends by hand: sent() hands over a request the usage made, answer() gives the
// server's response, notify() plays a NOTIFY and returns the code it was answered with, and
// advance() moves the clock.
class SubscriptionUsageTest : public testing::SubscriptionFixture {
protected:
    // The body of the constructor runs after the members are built, so `uac` exists when its
    // address is registered.
    SubscriptionUsageTest() { dum.addClientSubscriptionHandler("message-summary", &uac); }

    // Subscribes and answers the SUBSCRIBE with 200; the usage waits for its first NOTIFY.
    void subscribe() {
        usage = uac.Subscribe(sip::Uri("sip:alice@example.com"), profile);
        // The listeners are connected before the SUBSCRIBE is answered, so that nothing the answer
        // sets off is missed.
        connections.push_back(usage->ConnectOnUpdated([this] { events.push_back("updated"); }));
        // The wide reason is narrowed character by character, which is enough for the ASCII
        // reasons used here. An empty reason leaves the blank behind the code: "terminated 0 ".
        connections.push_back(usage->ConnectOnTerminated([this](long code, const std::wstring& r) {
            events.push_back("terminated " + std::to_string(code) + " " +
                             std::string(r.begin(), r.end()));
        }));
        connections.push_back(
            usage->ConnectOnStopped([this](IStoppableUsage&) { events.push_back("stopped"); }));
        // The request is kept because later NOTIFYs are built from it to fall into the same
        // dialog.
        subscribeRequest = sent();
        answer(*subscribeRequest, 200);
    }

    MwiUac uac{dum};
    std::shared_ptr<IMwiSubscription> usage;
    std::unique_ptr<sip::SipMessage> subscribeRequest;
    std::vector<std::string> events;
    // Declared last and therefore destroyed first: the slots write to `events` through `this`, and
    // are cut off before `events` and `usage` go.
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(SubscriptionUsageTest, TheSubscribeNamesThePackageAndItsBodyType) {
    subscribe();
    EXPECT_EQ(subscribeRequest->header(sip::h_RequestLine).uri().toString(),
              "sip:alice@example.com");
    EXPECT_EQ(subscribeRequest->header(sip::h_Event).value(), "message-summary");
    // Exactly one type is offered, which fits the 415 given to a presence document in the next
    // test.
    ASSERT_EQ(subscribeRequest->header(sip::h_Accepts).size(), 1u);
    EXPECT_EQ(subscribeRequest->header(sip::h_Accepts).front(),
              sip::Mime("application", "simple-message-summary"));
    EXPECT_EQ(subscribeRequest->header(sip::h_Expires).value(), 600u);
}

TEST_F(SubscriptionUsageTest, EachNotifyIsAnsweredFromTheListenersOutcome) {
    struct Case {
        const char* name;
        std::string type, body;
        // Whether the extra listener reads the voice counts. With the unreadable summary it is
        // this reading inside the signal that brings out the error.
        bool readInListener;
        int code;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"message summary", kMwiType, kMwi, true, 200, {"updated"}},
        {"presence document", "application/pidf+xml", "<presence/>", false, 415, {}},
        {"no body", "", "", false, 415, {}},
        {"unreadable summary",
         kMwiType,
         "Messages-Waiting: yes\r\nVoice-Message: two/8\r\n",
         true,
         500,
         {"updated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        subscribe();
        // Slots run in the order they were connected, so subscribe()'s own listener has noted
        // "updated" before this one reads. That is why the 500 case still expects the event.
        boost::signals2::scoped_connection reader = usage->ConnectOnUpdated([&] {
            MwiCounts counts;
            if (c.readInListener) {
                usage->GetVoiceMessage(counts);
            }
        });
        // The answer is formed after the listeners have run: "2/8" can be read and gives 200,
        // "two/8" cannot and gives 500. A wrong or absent type gives 415 with no signal at all.
        EXPECT_EQ(notify(*subscribeRequest, "active;expires=600", c.type, c.body), c.code);
        EXPECT_EQ(events, c.events);
        // A forced stop sends no message, so the next round's subscribe() finds its own SUBSCRIBE
        // and not an unsubscribe from this round.
        usage->ForceStop();
    }
}

TEST_F(SubscriptionUsageTest, TheLookUpsAnswerFromTheLatestAcceptedBody) {
    subscribe();
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType,
                     "Messages-Waiting: no\r\nFax-Message: 1/1\r\n"),
              200);
    // A refused NOTIFY must leave the stored body alone, so the look-ups below still answer from
    // the second one.
    ASSERT_EQ(notify(*subscribeRequest, "active", "application/pidf+xml", "<presence/>"), 415);
    MwiCounts counts;
    EXPECT_FALSE(usage->MessagesWaiting());
    // Each accepted body replaces the one before as a whole. The second has a fax line alone, so
    // the voice counts of the first are not carried over.
    EXPECT_FALSE(usage->GetVoiceMessage(counts)) << "the first body is gone";
    EXPECT_TRUE(usage->GetFaxMessage(counts));
}

TEST_F(SubscriptionUsageTest, ANotifyThatNeverComesEndsTheSubscriptionAndAnnouncesALostServer) {
    subscribe();
    // The stack notices first (64*T1 after the 2xx, RFC 6665 4.1.2.4).
    advance(31s);
    EXPECT_TRUE(events.empty());
    advance(2s);
    // Code 0 stands for an end without a failure response; the reason is empty because no NOTIFY
    // gave one.
    ASSERT_EQ(events, std::vector<std::string>{"terminated 0 "});
    ASSERT_EQ(notifier->names,
              std::vector<std::wstring>{L"SUBSCRIPTION_SERVICENODE_RESTART_DETECTED"});
    // any_cast needs the exact stored type, so these lines also fix the types of the published
    // values: long, wide string, narrow string.
    EXPECT_EQ(std::any_cast<long>(notifier->values[0].at("responseCode")), 0);
    EXPECT_EQ(std::any_cast<std::wstring>(notifier->values[0].at("reason")), L"");
    EXPECT_EQ(std::any_cast<std::string>(notifier->values[0].at("subscriptionAor")),
              "alice@example.com");
    EXPECT_TRUE(nothingSent()) << "the dialog is ended without a message";
    // The dialog no longer exists on this side, so a late NOTIFY finds no subscription.
    EXPECT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 481);
}

TEST_F(SubscriptionUsageTest, ARefreshTheUsageAskedForMustBeFollowedByANotify) {
    subscribe();
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    events.clear();
    // The argument is a delay in milliseconds. Even 0 goes through the clock, so the refresh is
    // sent when time next moves.
    usage->RequestRefresh(0);
    advance(10ms);
    answer(*sent(), 200);
    // The 200 to the refresh does not end the wait; an accepted NOTIFY does.
    EXPECT_TRUE(usage->IsAwaitingNotify());
    // Stops about a second short of the limit, and the 2 s that follow go about a second past it,
    // so the test fixes the interval from both sides.
    advance(std::chrono::milliseconds(kNoNotifyIntervalMs - 1000));
    EXPECT_TRUE(events.empty());
    advance(2s);
    // The usage's own check gives the reason "nonotifycheck", which tells it from the stack's
    // timeout with its empty reason.
    EXPECT_EQ(events, std::vector<std::string>{"terminated 0 nonotifycheck"});
    EXPECT_EQ(std::any_cast<std::wstring>(notifier->values.at(0).at("reason")), L"nonotifycheck");
}

TEST_F(SubscriptionUsageTest, AnAcceptedNotifyCancelsTheNoNotifyCheck) {
    subscribe();
    EXPECT_TRUE(usage->IsAwaitingNotify());
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    EXPECT_FALSE(usage->IsAwaitingNotify());
    // Twice the interval passes, so a check that was still running would have added a "terminated"
    // line.
    advance(std::chrono::milliseconds(kNoNotifyIntervalMs * 2));
    EXPECT_EQ(events, std::vector<std::string>{"updated"});
}

TEST_F(SubscriptionUsageTest, ATerminatingNotifyIsReportedByItsReason) {
    struct Case {
        std::string state;
        std::string terminated;
        bool lostServer;
    };
    // RFC 6665 4.1.3: "rejected" and "noresource" are final; asking the engine to start over
    // would loop.
    for (const Case& c : {Case{"terminated;reason=noresource", "terminated 0 noresource", false},
                          Case{"terminated;reason=rejected", "terminated 0 rejected", false},
                          Case{"terminated;reason=deactivated", "terminated 0 deactivated", true},
                          Case{"terminated", "terminated 0 ", true}}) {
        SCOPED_TRACE(c.state);
        events.clear();
        notifier->names.clear();
        subscribe();
        EXPECT_EQ(notify(*subscribeRequest, c.state, kMwiType, kMwi), 200);
        // The last entry alone is compared, since an "updated" for the body may come before it.
        EXPECT_EQ(events.back(), c.terminated);
        EXPECT_EQ(notifier->names.size(), c.lostServer ? 1u : 0u);
        // Work still queued is run and the messages sent are dropped, so the next round does not
        // take a leftover for its own SUBSCRIBE.
        pump();
        transport.sent.clear();
    }
}

TEST_F(SubscriptionUsageTest, ProbationWaitsForTheRetryAfterBeforeSubscribingAgain) {
    subscribe();
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    events.clear();
    // This NOTIFY has no body and is still answered 200, unlike the "active" one without a body,
    // which gets 415.
    EXPECT_EQ(notify(*subscribeRequest, "terminated;reason=probation;retry-after=120"), 200);
    // One second short of the retry-after of 120 s nothing may be sent; at 121 s the new SUBSCRIBE
    // must be out.
    advance(119s);
    EXPECT_TRUE(nothingSent());
    advance(2s);
    auto again = sent();
    EXPECT_EQ(again->method(), sip::SUBSCRIBE);
    answer(*again, 200);
    // The NOTIFY is built from the second request, because the first dialog ended with the
    // probation.
    EXPECT_EQ(notify(*again, "active", kMwiType, kMwi), 200);
    // The break stays hidden from the listeners: no "terminated" and no lost server, just the
    // first update of the new dialog.
    EXPECT_EQ(events, std::vector<std::string>{"updated"});
    EXPECT_TRUE(notifier->names.empty());
}

TEST_F(SubscriptionUsageTest, AFailedSubscribeIsReportedWithItsCodeOnly) {
    usage = uac.Subscribe(sip::Uri("sip:alice@example.com"), profile);
    connections.push_back(usage->ConnectOnTerminated(
        [this](long code, const std::wstring&) { events.push_back(std::to_string(code)); }));
    // The wait starts with the request itself, before any answer has come.
    EXPECT_TRUE(usage->IsAwaitingNotify());
    answer(*sent(), 403);
    EXPECT_EQ(events, std::vector<std::string>{"403"});
    EXPECT_TRUE(notifier->names.empty());
    EXPECT_FALSE(usage->IsAwaitingNotify()) << "a refusal ends the wait";
}

TEST_F(SubscriptionUsageTest, ARefreshAfterTheDialogEndedSubscribesAnewWithTheSameTarget) {
    usage = uac.Subscribe(sip::Uri("sip:alice@example.com"), profile);
    // The refusal leaves the usage without a dialog but still usable: the target and profile it
    // keeps are enough for a new SUBSCRIBE.
    answer(*sent(), 403);
    usage->RequestRefresh(0);
    advance(10ms);
    auto again = sent();
    EXPECT_EQ(again->method(), sip::SUBSCRIBE);
    EXPECT_FALSE(again->header(sip::h_To).exists(sip::p_tag)) << "a new dialog";
    EXPECT_EQ(again->header(sip::h_Accepts).front(),
              sip::Mime("application", "simple-message-summary"));
    answer(*again, 200);
    EXPECT_EQ(notify(*again, "active", kMwiType, kMwi), 200);
}

TEST_F(SubscriptionUsageTest, ARefreshWhileTheDialogLivesRefreshesIt) {
    subscribe();
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    usage->RequestRefresh(2500);
    // 100 ms past the delay of 2500 ms, so the refresh is due.
    advance(2600ms);
    auto refresh = sent();
    EXPECT_EQ(refresh->method(), sip::SUBSCRIBE);
    // The To tag is the server's side of the dialog. A SUBSCRIBE carrying it refreshes; one
    // without it, as in the test before, opens a new dialog.
    EXPECT_EQ(refresh->header(sip::h_To).param(sip::p_tag), "srv");
}

TEST_F(SubscriptionUsageTest, StopUnsubscribesAndReportsWhenTheDialogEnded) {
    subscribe();
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    events.clear();
    usage->Stop();
    auto unsubscribe = sent();
    // An Expires of 0 is how SIP unsubscribes within the dialog.
    EXPECT_EQ(unsubscribe->header(sip::h_Expires).value(), 0u);
    // The server may send a state before it handles the unsubscribe. It is answered as usual,
    // though the listeners hear nothing of it.
    EXPECT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    EXPECT_TRUE(events.empty()) << "no update while stopping";
    answer(*unsubscribe, 200);
    notify(*subscribeRequest, "terminated;reason=timeout");
    // A stop that was asked for is reported as "stopped" alone, with no "terminated" from the
    // closing NOTIFY.
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
    usage->RequestRefresh(0);
    advance(1s);
    EXPECT_TRUE(nothingSent()) << "a stopped usage is not refreshed";
}

TEST_F(SubscriptionUsageTest, AStopTheServerNeverConfirmsEndsAfterFiveSeconds) {
    subscribe();
    ASSERT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    events.clear();
    usage->Stop();
    // The unsubscribe is taken out and left without an answer, so the time limit is what ends the
    // stop.
    sent();
    // 4.9 s is just inside the limit and 5.1 s just past it.
    advance(4900ms);
    EXPECT_TRUE(events.empty());
    advance(200ms);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
}

TEST_F(SubscriptionUsageTest, AStopBeforeAnyAnswerUnsubscribesOnceTheSubscribeIsAnswered) {
    usage = uac.Subscribe(sip::Uri("sip:alice@example.com"), profile);
    connections.push_back(
        usage->ConnectOnStopped([this](IStoppableUsage&) { events.push_back("stopped"); }));
    auto subscribe = sent();
    usage->Stop();
    // The stop is remembered until the first request is answered; the 200 below then releases the
    // unsubscribe.
    EXPECT_TRUE(nothingSent()) << "one SUBSCRIBE at a time";
    answer(*subscribe, 200);
    auto unsubscribe = sent();
    EXPECT_EQ(unsubscribe->header(sip::h_Expires).value(), 0u);
    answer(*unsubscribe, 200);
    notify(*subscribe, "terminated;reason=timeout");
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
}

TEST_F(SubscriptionUsageTest, AStopAfterAForcedStopSendsNothingAndEndsOnTheNextTick) {
    subscribe();
    usage->ForceStop();
    usage->Stop();
    EXPECT_TRUE(nothingSent());
    // With no dialog left there is no NOTIFY to wait for, so the report comes with the next move
    // of the clock and not after five seconds.
    advance(10ms);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
}

TEST_F(SubscriptionUsageTest, ANotifyForAReleasedSubscriptionIsAnswered481) {
    subscribe();
    // The slots go first, then the test's reference to the usage, so nothing here keeps the
    // subscription alive.
    connections.clear();
    usage.reset();
    EXPECT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 481);
}

TEST_F(SubscriptionUsageTest, AListenerMayDropTheUsageInsideItsOwnSignal) {
    subscribe();
    // The listener gives up the test's reference while the usage is still raising the signal. The
    // usage has to survive until the NOTIFY is answered, hence 200 for this one and 481 for the
    // next.
    boost::signals2::scoped_connection dropper = usage->ConnectOnUpdated([this] { usage.reset(); });
    EXPECT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 200);
    EXPECT_EQ(usage, nullptr);
    EXPECT_EQ(notify(*subscribeRequest, "active", kMwiType, kMwi), 481);
}

// The handler, its subscriptions and their usages live on the dialog layer's thread.
using SubscriptionLayerDeathTest = SubscriptionUsageTest;
// Suites whose name ends in DeathTest are run by GoogleTest before the others, which is what the
// alias of the fixture is for. The second argument is a pattern for the message, so each check
// also names the entry point that stopped the call.
TEST_F(SubscriptionLayerDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    subscribe();
    const sip::Uri bob("sip:bob@example.com");
    EXPECT_WRONG_THREAD_DEATH(uac.CreateSubscription(bob, profile, nullptr),
                              "SubscriptionUac::CreateSubscription");
    // The same call from the right thread goes through and supplies the subscription for the next
    // check.
    auto subscription = uac.CreateSubscription(bob, profile, nullptr);
    EXPECT_WRONG_THREAD_DEATH(subscription->RequestRefresh(), "Subscription::RequestRefresh");
    // The usage is a class template, so the pattern leaves the template argument open.
    EXPECT_WRONG_THREAD_DEATH(usage->Stop(), "SubscriptionUsageBase<.*>::Stop");
}

}  // namespace
}  // namespace mdl
