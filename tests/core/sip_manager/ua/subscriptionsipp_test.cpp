// Subscriptions and publications through the whole stack against SIPp notifiers and presence
// agents that answer with errors, fork, or ask for longer durations: the usage manager on a
// virtual-time GUI loop, the transaction layer and transports on the real stack thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/sip_manager/ua/loopbackagent.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/bodies/queuecontents.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientpublication.h"
#include "sipstack/dum/clientpublicationhandler.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

std::string ResponseCode(const sip::SipMessage& response) {
    return std::to_string(response.header(sip::h_StatusLine).statusCode());
}

// What the agent is told, as short lines. A NOTIFY body its listener cannot use ("<broken") is
// refused with 500, as the application decides; the others are taken.
class SippRecorder : public sip::ClientSubscriptionHandler, public sip::ClientPublicationHandler {
public:
    // Handles are kept in the order they were reported. A subscription that is started again is
    // reported again, so the same handle can stand here twice.
    void onNewSubscription(sip::ClientSubscriptionHandle h, const sip::SipMessage&) override {
        forks.push_back(h);
        events.push_back("new");
    }
    void onUpdateActive(sip::ClientSubscriptionHandle h, const sip::SipMessage& notify,
                        bool) override {
        // A refused body leaves here before anything is stored: `events` gets "refused" and
        // `contents` gets no entry, so `contents` grows in step with the "active" lines.
        if (notify.getBody().find("<broken") != std::string::npos) {
            h->rejectUpdate(500);
            events.push_back("refused");
            return;
        }
        std::string body = notify.getBody();
        // Trailing line ends are cut so the tests can compare plain text: "<presence/>\r\n"
        // becomes "<presence/>". For an empty body, or one of line ends alone, the search gives
        // npos; npos + 1 wraps to 0 and the erase empties the string without error.
        body.erase(body.find_last_not_of("\r\n") + 1);
        events.push_back("active " + body);
        // The message belongs to the caller and is read here by reference, so the body is cloned
        // to outlast the callback. A NOTIFY without a body stores null, which keeps the index in
        // step with the "active" lines.
        contents.push_back(notify.getContents() ? notify.getContents()->clone() : nullptr);
    }
    int onRequestRetry(sip::ClientSubscriptionHandle, int, const sip::SipMessage&) override {
        events.push_back("retry?");
        // Zero asks for a new try with no delay. The line in `events` shows that the stack asked
        // at all, which several tests count.
        return 0;
    }
    void onTerminated(sip::ClientSubscriptionHandle, const sip::SipMessage* m) override {
        // No message means the subscription ended on this side, a response means the SUBSCRIBE was
        // refused, and what remains is a request from the notifier. A 489 response thus gives
        // "terminated 489", and a final NOTIFY gives "terminated by notify".
        std::string what = m == nullptr ? "here" : m->isResponse() ? ResponseCode(*m) : "by notify";
        events.push_back("terminated " + what);
    }
    void onSuccess(sip::ClientPublicationHandle h, const sip::SipMessage& r) override {
        // Each success stores the handle, because the tests need it afterwards to change and end
        // the publication. Until the first success it refers to nothing usable.
        publication = h;
        events.push_back("published " + ResponseCode(r));
    }
    void onRemove(sip::ClientPublicationHandle, const sip::SipMessage& r) override {
        events.push_back("removed " + ResponseCode(r));
    }
    void onFailure(sip::ClientPublicationHandle, const sip::SipMessage& r) override {
        events.push_back("publish failed " + ResponseCode(r));
    }
    int onRequestRetry(sip::ClientPublicationHandle, int, const sip::SipMessage&) override {
        events.push_back("republish?");
        return 0;
    }

    Events events;
    // The body of each NOTIFY taken, as the stack's contents registry made it.
    std::vector<std::unique_ptr<sip::Contents>> contents;
    std::vector<sip::ClientSubscriptionHandle> forks;
    sip::ClientPublicationHandle publication;
};

// The document goes through the contents registry under its MIME type, as a received body would.
// `basic` is pasted in without escaping, so it must be plain text such as "open" or "closed".
std::unique_ptr<sip::Contents> Pidf(const std::string& basic) {
    return sip::Contents::createContents(
        sip::Mime("application", "pidf+xml"),
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:alice@lab.test\"><tuple "
        "id=\"t\"><status><basic>" +
            basic + "</basic></status></tuple></presence>");
}

class SubscriptionSippTest : public ::testing::Test {
protected:
    // The profile and the handlers are completed before Run(), so no request can be handled with
    // half of them in place.
    void SetUp() override {
        mAgent = uatest::MakeLoopbackAgent();
        sip::DialogUsageManager& dum = mAgent->GetDum();
        // NOTIFY is an incoming request: its method and its body types have to be listed here. A
        // body of another type is answered by the stack itself and does not reach the recorder.
        dum.getMasterProfile()->addAllowedMethod(sip::NOTIFY);
        dum.getMasterProfile()->addSupportedMimeType(sip::NOTIFY,
                                                     sip::Mime("application", "pidf+xml"));
        for (const auto& type :
             {mdl::QueueContents::GetStaticType(), mdl::AdHocConfEvent::GetStaticType()}) {
            dum.getMasterProfile()->addSupportedMimeType(sip::NOTIFY, type);
        }
        // One recorder serves all three packages, so `events` is a single history in order of
        // arrival whichever package a test uses.
        for (const char* event : {"presence", "orlisk-queue-statistics", "conference"}) {
            dum.addClientSubscriptionHandler(event, &mRecorder);
        }
        dum.addClientPublicationHandler("presence", &mRecorder);
        mAgent->Run();
    }
    // The agent holds plain pointers to mRecorder, so it is destroyed while the recorder and the
    // loop still exist.
    void TearDown() override { mAgent.reset(); }

    // Must come before subscribe() or publish(), which use the profile made here. The port is
    // chosen first because both the proxy address and the SIPp command need the same number.
    std::unique_ptr<testsupport::ChildProcess> startPeer(const std::string& scenario) {
        mPeerPort = testsupport::FreeLoopbackPort();
        mProfile = std::make_shared<sip::UserProfile>();
        mProfile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        mProfile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(mPeerPort) + ";transport=tcp"));
        return testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                            mDir.Path(), mPeerPort);
    }
    void subscribe(unsigned expires = 600, const std::string& event = "presence",
                   const std::string& target = "sip:bob@lab.test") {
        mAgent->GetDum().send(mAgent->GetDum().makeSubscription(sip::NameAddr(target), mProfile,
                                                                event, expires, nullptr));
    }
    void publish() {
        // The temporary body lives until the end of this full expression, so it is still there for
        // both makePublication and send.
        mAgent->GetDum().send(mAgent->GetDum().makePublication(sip::NameAddr("sip:alice@lab.test"),
                                                               mProfile, *Pidf("open"), "presence",
                                                               600, nullptr));
    }
    // Runs the loop until `peer` has exited: it may need answers up to its last message. The
    // loop is woken by posted calls only, so it is polled.
    bool runUntilExit(testsupport::ChildProcess& peer) {
        // At most 200 slices of 100 ms, 20 s in all, the same limit as await(). The predicate ends
        // a slice early once the peer is seen to be gone.
        for (int i = 0; i < 200 && peer.IsRunning(); ++i) {
            mGui.RunUntil([&] { return !peer.IsRunning(); }, 100ms);
        }
        // The process is asked once more instead of using the last slice's result, so an exit
        // right at the end of the wait still counts.
        return !peer.IsRunning();
    }
    bool await(const std::string& event) {
        // The whole history is searched, so an event that came earlier satisfies the wait at once.
        // To wait for a second occurrence of the same line, count the entries instead, as the fork
        // and 412 tests do.
        return mGui.RunUntil(
            [&] {
                return std::find(mRecorder.events.begin(), mRecorder.events.end(), event) !=
                       mRecorder.events.end();
            },
            20s);
    }

    testsupport::TempDir mDir;
    testsupport::VirtualEventLoop mGui;
    SippRecorder mRecorder;
    std::uint16_t mPeerPort = 0;
    std::shared_ptr<sip::UserProfile> mProfile;
    // Declared last, so it is destroyed first even where TearDown() has not reset it; the members
    // above, which it uses, go after it.
    std::unique_ptr<mdl::UserAgentStack> mAgent;
};

TEST_F(SubscriptionSippTest, NotifyAnswersAndNoResubscribeAfterNoResource) {
    auto sipp = startPeer("subscribe_notify_errors_uas.xml");
    subscribe();
    ASSERT_TRUE(await("terminated by notify")) << sipp->LogTail();
    // The NOTIFY in the ended dialog is answered while the loop runs.
    ASSERT_TRUE(runUntilExit(*sipp)) << sipp->LogTail();
    // SIPp exits with 0 when its calls went through the scenario, so this checks the messages on
    // the wire, while `events` checks what the application was told.
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
    // 415 and 400 are the stack's own answers and reach no listener.
    EXPECT_EQ(mRecorder.events, (Events{"new", "refused", "active <presence>open</presence>",
                                        "terminated by notify"}));
}

TEST_F(SubscriptionSippTest, IntervalTooBriefThenUnsubscribe) {
    auto sipp = startPeer("subscribe_423_uas.xml");
    // 60 s is the duration the peer finds too brief. The stack has to send a longer one by itself,
    // since the count at the end of the test allows no "retry?".
    subscribe(60);
    ASSERT_TRUE(await("new")) << sipp->LogTail();
    ASSERT_EQ(mRecorder.forks.size(), 1u);
    // Ending the handle unsubscribes. The end is reported once the notifier's last NOTIFY arrives,
    // hence "by notify" and not "here".
    mRecorder.forks.front()->end();
    ASSERT_TRUE(await("terminated by notify")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
    EXPECT_EQ(std::count(mRecorder.events.begin(), mRecorder.events.end(), "retry?"), 0);
}

TEST_F(SubscriptionSippTest, BadEventIsReportedAndNotRetried) {
    auto sipp = startPeer("subscribe_489_uas.xml");
    subscribe();
    ASSERT_TRUE(await("terminated 489")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
    // A single entry shows that the refusal made no subscription ("new") and that the handler was
    // not asked about another try ("retry?").
    EXPECT_EQ(mRecorder.events, Events{"terminated 489"});
}

TEST_F(SubscriptionSippTest, ForkedNotifiesMakeTwoSubscriptions) {
    auto sipp = startPeer("subscribe_forked_uas.xml");
    subscribe();
    // The number of handles is awaited, because await("new") would already be content with the
    // first fork.
    ASSERT_TRUE(mGui.RunUntil([&] { return mRecorder.forks.size() == 2; }, 20s)) << sipp->LogTail();
    // The second fork's own NOTIFY must be in before the first is ended, so that both dialogs are
    // known to be established when they are told apart.
    ASSERT_TRUE(await("active <presence>fork B</presence>")) << sipp->LogTail();
    EXPECT_NE(mRecorder.forks[0], mRecorder.forks[1]);
    mRecorder.forks[0]->end();
    ASSERT_TRUE(await("terminated by notify"))
        << testing::PrintToString(mRecorder.events) << sipp->LogTail(80);
    // Both forks come from one SUBSCRIBE, yet each has its own dialog: ending one must leave the
    // other's handle usable, as the next end() needs it.
    ASSERT_TRUE(mRecorder.forks[1].isValid()) << "the other fork goes on";
    mRecorder.forks[1]->end();
    // The first fork has already left a "terminated by notify", so the second is recognised by the
    // count reaching two.
    ASSERT_TRUE(mGui.RunUntil(
        [&] {
            return std::count(mRecorder.events.begin(), mRecorder.events.end(),
                              "terminated by notify") == 2;
        },
        20s))
        << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
}

TEST_F(SubscriptionSippTest, QueueStatisticsDeactivatedAndSubscribedAgain) {
    auto sipp = startPeer("subscribe_queue_statistics_uas.xml");
    subscribe(600, "orlisk-queue-statistics", "sip:queues@lab.test");
    // A deactivated subscription shows up as a question to the handler, whose answer of 0 makes
    // the stack subscribe again.
    ASSERT_TRUE(await("retry?")) << sipp->LogTail();
    // The new SUBSCRIBE goes when the loop's clock next moves (the handler asked for 0 s).
    mGui.AdvanceBy(1s);
    ASSERT_TRUE(mGui.RunUntil([&] { return mRecorder.contents.size() == 2; }, 20s))
        << testing::PrintToString(mRecorder.events) << sipp->LogTail();
    EXPECT_EQ(mRecorder.events.front(), "new");
    EXPECT_EQ(std::count(mRecorder.events.begin(), mRecorder.events.end(), "retry?"), 1)
        << "deactivated: subscribed again at once";
    for (const auto& contents : mRecorder.contents) {
        // The cast gives null both for another body type and for a NOTIFY stored without a body,
        // so the next check catches either.
        auto* queues = dynamic_cast<const mdl::QueueContents*>(contents.get());
        ASSERT_NE(queues, nullptr);
        ASSERT_EQ(queues->GetQueues().size(), 1u);
        EXPECT_EQ(queues->GetQueues().front().id, L"sales");
    }
    // Two "new" reports with equal handles: the second SUBSCRIBE opened a new dialog, but the
    // application goes on with the handle it had.
    ASSERT_EQ(mRecorder.forks.size(), 2u);
    EXPECT_EQ(mRecorder.forks[0], mRecorder.forks[1]) << "one subscription throughout";
    mRecorder.forks[1]->end();
    ASSERT_TRUE(await("terminated by notify")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
}

TEST_F(SubscriptionSippTest, ConferenceStateUntilTheConferenceEnds) {
    auto sipp = startPeer("subscribe_conference_uas.xml");
    subscribe(600, "conference", "sip:conf-42@lab.test");
    // The test calls no end(): here the notifier closes the subscription, and the one accepted
    // body is looked at afterwards.
    ASSERT_TRUE(await("terminated by notify")) << sipp->LogTail();
    ASSERT_EQ(mRecorder.contents.size(), 1u);
    auto* conference = dynamic_cast<const mdl::AdHocConfEvent*>(mRecorder.contents[0].get());
    ASSERT_NE(conference, nullptr);
    EXPECT_EQ(conference->GetVersion(), 1);
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
    EXPECT_EQ(std::count(mRecorder.events.begin(), mRecorder.events.end(), "retry?"), 0)
        << "noresource: not subscribed again";
}

TEST_F(SubscriptionSippTest, ConditionalRequestFailedRepublishesTheWholeState) {
    auto sipp = startPeer("publish_412_uas.xml");
    publish();
    ASSERT_TRUE(await("published 200")) << sipp->LogTail();
    // The temporary body is freed when this statement ends, so the pointer is good during the call
    // and no longer.
    mRecorder.publication->update(Pidf("closed").get());
    // The first 200 is already in the history, so the republish after the 412 is seen as a second
    // "published 200".
    ASSERT_TRUE(mGui.RunUntil(
        [&] {
            return std::count(mRecorder.events.begin(), mRecorder.events.end(), "published 200") ==
                   2;
        },
        20s))
        << sipp->LogTail();
    // SIP-If-Match names the entity tag the next PUBLISH is conditional on. It must be the tag of
    // the renewed state, or the removal below would be refused as the update was.
    EXPECT_EQ(mRecorder.publication->getPublish().header(sip::h_SIPIfMatch).value(), "e2");
    mRecorder.publication->end();
    ASSERT_TRUE(await("removed 200")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
}

TEST_F(SubscriptionSippTest, BadEventForAPublicationIsPermanent) {
    auto sipp = startPeer("publish_489_uas.xml");
    publish();
    ASSERT_TRUE(await("publish failed 489")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->LogTail();
    // 489 says the server does not know the event package, so asking again cannot help. A retry
    // would have put "republish?" into the list.
    EXPECT_EQ(mRecorder.events, Events{"publish failed 489"}) << "no republish asked";
}

}  // namespace
