// Subscriptions, publications and pages through the whole stack against the lab's presence
// server (kamailio with its presence, rls and registrar modules): the usage manager on a
// virtual-time GUI loop, the transaction layer and transports on the real stack thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/sip_manager/ua/loopbackagent.h"
#include "core/sip_manager/ua/presenceuser.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/dum/clientpagermessagehandler.h"
#include "sipstack/dum/clientpublication.h"
#include "sipstack/dum/clientpublicationhandler.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/serverpagermessage.h"
#include "sipstack/dum/serverpagermessagehandler.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/multipartrelatedcontents.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/kamailiopresenceserver.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

// Needs a response, since it reads the status line. The result ends up in the event lines, so a
// 200 to a PUBLISH becomes "published 200", the very text the tests wait for.
std::string Code(const sip::SipMessage& response) {
    return std::to_string(response.header(sip::h_StatusLine).statusCode());
}

// Everything one agent is told, as short lines, and the NOTIFYs it accepted.
class Recorder : public sip::ClientSubscriptionHandler,
                 public sip::ClientPublicationHandler,
                 public sip::ClientPagerMessageHandler,
                 public sip::ServerPagerMessageHandler,
                 public sip::ClientRegistrationHandler {
public:
    // Subscriptions.
    void onUpdateActive(sip::ClientSubscriptionHandle h, const sip::SipMessage& notify,
                        bool) override {
        // The handle is kept so that a test can end the subscription later through
        // `subscription->end()`.
        subscription = h;
        // A copy, because the tests read the NOTIFY long after this callback has returned.
        notifies.push_back(std::make_unique<sip::SipMessage>(notify));
    }
    void onUpdatePending(sip::ClientSubscriptionHandle h, const sip::SipMessage&, bool) override {
        // A pending NOTIFY leaves only an event line. It is not added to `notifies`, so `lastBody`
        // goes on answering from the last active one.
        subscription = h;
        events.push_back("pending");
    }
    void onTerminated(sip::ClientSubscriptionHandle, const sip::SipMessage* m) override {
        // `m` may be null. Only a request, the server's final NOTIFY, adds the suffix; a response
        // or no message at all gives the bare "terminated". The tests tell the two endings apart
        // by this.
        events.push_back(std::string("terminated") +
                         (m != nullptr && m->isRequest() ? " by notify" : ""));
    }
    // Publications.
    void onSuccess(sip::ClientPublicationHandle h, const sip::SipMessage& r) override {
        // Kept for the later `update` and `end` on the same publication.
        publication = h;
        events.push_back("published " + Code(r));
    }
    void onRemove(sip::ClientPublicationHandle, const sip::SipMessage& r) override {
        events.push_back("removed " + Code(r));
    }
    void onFailure(sip::ClientPublicationHandle, const sip::SipMessage& r) override {
        events.push_back("publish failed " + Code(r));
    }
    int onRequestRetry(sip::ClientPublicationHandle, int, const sip::SipMessage&) override {
        return -1;
    }
    // Pages.
    void onSuccess(sip::ClientPagerMessageHandle, const sip::SipMessage& r) override {
        events.push_back("delivered " + Code(r));
    }
    void onFailure(sip::ClientPagerMessageHandle, const sip::SipMessage& r,
                   std::unique_ptr<sip::Contents> contents) override {
        // The failed body is handed back with the response and becomes part of the line, which
        // tells several failed pages apart: "undelivered 404 first" and "undelivered 404 second".
        events.push_back("undelivered " + Code(r) + " " + contents->getBodyData());
    }
    void onMessageArrived(sip::ServerPagerMessageHandle h, const sip::SipMessage& m) override {
        // The line is written before the page is accepted. Once the sender has seen its 200, the
        // receiver's event is therefore already there, and a test can check it without another
        // wait.
        events.push_back("page " + m.getBody() + " from " + m.header(sip::h_From).uri().user());
        h->send(h->accept());
    }
    // Registration.
    void onSuccess(sip::ClientRegistrationHandle, const sip::SipMessage&) override {
        // Success sets a flag and adds no event line, because some tests compare the whole of
        // `events` and would otherwise find the registration in it.
        registered = true;
    }
    void onRemoved(sip::ClientRegistrationHandle, const sip::SipMessage&) override {}
    int onRequestRetry(sip::ClientRegistrationHandle, int, const sip::SipMessage&) override {
        return -1;
    }
    void onFailure(sip::ClientRegistrationHandle, const sip::SipMessage& r) override {
        // `registered` stays false here, so the wait in `start` runs into its time limit and the
        // test fails there.
        events.push_back("register failed " + Code(r));
    }
    void onFlowTerminated(sip::ClientRegistrationHandle) override {}

    // The body of the newest NOTIFY, empty before one.
    std::string lastBody() const { return notifies.empty() ? "" : notifies.back()->getBody(); }

    // In order of arrival and not cleared between the steps of a test, so it holds the history
    // since the agent started.
    std::vector<std::string> events;
    // Active NOTIFYs only, the newest last. Each has its own allocation, so a reference to one
    // stays valid while the vector grows.
    std::vector<std::unique_ptr<sip::SipMessage>> notifies;
    sip::ClientSubscriptionHandle subscription;
    sip::ClientPublicationHandle publication;
    bool registered = false;
};

// Builds a document with a single tuple. Both arguments are inserted without XML escaping, so they
// must not contain markup characters.
std::string Pidf(const std::string& entity, const std::string& basic) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" +
           entity + "\"><tuple id=\"t1\"><status><basic>" + basic +
           "</basic></status></tuple></presence>";
}

// Gives each test its own server and two registered users, alice and bob, whose recorders collect
// what their stacks report. A test acts through an agent's usage manager and then runs `mGui`
// until the expected event or body turns up; between such waits the test does not run the loop.
// Derived fixtures pass other server options to the second constructor.
class PresenceServerTest : public ::testing::Test {
protected:
    struct Agent {
        std::unique_ptr<mdl::UserAgentStack> stack;
        std::shared_ptr<sip::UserProfile> profile;
        Recorder recorder;
        // Usable only between `start` and `TearDown`, since it dereferences `stack`.
        sip::DialogUsageManager& dum() { return stack->GetDum(); }
    };

    // The test framework needs a default constructor; it delegates with default options.
    PresenceServerTest() : PresenceServerTest(testsupport::KamailioPresenceServer::Options{}) {}
    explicit PresenceServerTest(const testsupport::KamailioPresenceServer::Options& options)
        : mServer(options) {}

    void SetUp() override {
        // A failed assertion inside `start` leaves only that function, so bob is still started
        // after alice has failed. The test body is then skipped, because the failure was fatal and
        // came during `SetUp`.
        start(mAlice, "alice");
        start(mBob, "bob");
    }
    void TearDown() override {
        // The usage manager holds plain pointers to the recorder. `Agent` declares `recorder`
        // after `stack`, so ordinary member destruction would remove the recorder first; resetting
        // the stacks here reverses that.
        mAlice.stack.reset();
        mBob.stack.reset();
    }

    // Brings one agent up in a fixed order: methods, body types and handlers are set first, then
    // the stack runs, then the profile is built and registered. It returns once the registration
    // has succeeded or the wait has failed.
    void start(Agent& agent, const std::string& user) {
        agent.stack = uatest::MakeLoopbackAgent();
        sip::DialogUsageManager& dum = agent.dum();
        sip::MasterProfile& master = *dum.getMasterProfile();
        master.addAllowedMethod(sip::NOTIFY);
        master.addAllowedMethod(sip::MESSAGE);
        // These are the bodies a NOTIFY may carry in the tests: one type for each of the three
        // event packages, and multipart/related as the wrapper of a list's NOTIFY.
        for (const auto& [type, sub] : {std::pair{"application", "pidf+xml"},
                                        {"application", "dialog-info+xml"},
                                        {"application", "simple-message-summary"},
                                        {"multipart", "related"}}) {
            master.addSupportedMimeType(sip::NOTIFY, sip::Mime(type, sub));
        }
        master.addSupportedMimeType(sip::MESSAGE, sip::Mime("text", "plain"));
        // A list's NOTIFYs require it (RFC 4662 5).
        master.addSupportedOptionTag(sip::Token("eventlist"));
        // Handlers are looked up by event name, so the same recorder is entered once for each
        // package, both as subscriber and as publisher. A test for a further package needs its
        // name here.
        for (const char* event : {"presence", "dialog", "message-summary"}) {
            dum.addClientSubscriptionHandler(event, &agent.recorder);
            dum.addClientPublicationHandler(event, &agent.recorder);
        }
        dum.setClientPagerMessageHandler(&agent.recorder);
        dum.setServerPagerMessageHandler(&agent.recorder);
        dum.setClientRegistrationHandler(&agent.recorder);
        agent.stack->Run();
        agent.profile = uatest::PresenceUserProfile(mServer, user);
        uatest::SendRegistration(dum, agent.profile);
        // Waiting here lets the tests assume that both users are bound at the server, as the page
        // from alice to bob requires.
        ASSERT_TRUE(mGui.RunUntil([&] { return agent.recorder.registered; }, 20s))
            << mServer.Process().LogTail();
    }

    // Sends an initial PUBLISH and waits until the server has accepted it, so a subscription made
    // afterwards finds the state in place.
    void publish(Agent& agent, const std::string& event, const std::string& type,
                 const std::string& body) {
        // Splits at the first slash: "application/pidf+xml" becomes "application" and "pidf+xml".
        // Without a slash, `npos + 1` wraps to 0 and both halves would be the whole string.
        const auto slash = type.find('/');
        auto contents = sip::Contents::createContents(
            sip::Mime(type.substr(0, slash), type.substr(slash + 1)), body);
        agent.dum().send(agent.dum().makePublication(agent.profile->getDefaultFrom(), agent.profile,
                                                     *contents, event, 600, nullptr));
        // The wait looks through the whole history, so a second publication by the same agent
        // would be satisfied at once by the first one's line.
        ASSERT_TRUE(awaitEvent(agent, "published 200")) << mServer.Process().LogTail();
    }

    // Only builds the SUBSCRIBE; the caller sends it.
    std::shared_ptr<sip::SipMessage> subscription(Agent& agent, const std::string& target,
                                                  const std::string& event,
                                                  const std::vector<sip::Mime>& accepts) {
        auto request =
            agent.dum().makeSubscription(sip::NameAddr(target), agent.profile, event, 600, nullptr);
        for (const sip::Mime& accept : accepts) {
            request->header(sip::h_Accepts).push_back(accept);
        }
        return request;
    }

    // Matches a whole line anywhere in the history, not a part of one: "terminated" is not
    // satisfied by "terminated by notify". An event that came before the call counts too.
    bool awaitEvent(Agent& agent, const std::string& event) {
        return mGui.RunUntil(
            [&] {
                const auto& events = agent.recorder.events;
                return std::find(events.begin(), events.end(), event) != events.end();
            },
            20s);
    }
    // Looks for a part of the body, and only in the newest active NOTIFY. Earlier NOTIFYs without
    // the text are simply waited past.
    bool awaitBody(Agent& agent, const std::string& text) {
        return mGui.RunUntil(
            [&] { return agent.recorder.lastBody().find(text) != std::string::npos; }, 20s);
    }

    // Declared first and so destroyed last: the server outlives the loop and both agents.
    testsupport::KamailioPresenceServer mServer;
    testsupport::VirtualEventLoop mGui;
    Agent mAlice;
    Agent mBob;
};

TEST_F(PresenceServerTest, APublishedPidfReachesAWatcherAndFollowsUpdates) {
    publish(mAlice, "presence", "application/pidf+xml", Pidf(mServer.Aor("alice"), "open"));
    ASSERT_TRUE(mAlice.recorder.publication.isValid());
    // The entity tag from the server's answer is kept in the publication's stored PUBLISH, as the
    // SIP-If-Match of the next one.
    const std::string etag =
        mAlice.recorder.publication->getPublish().header(sip::h_SIPIfMatch).value();
    EXPECT_FALSE(etag.empty()) << "the server's SIP-ETag is kept";

    mBob.dum().send(subscription(mBob, mServer.Aor("alice"), "presence",
                                 {sip::Mime("application", "pidf+xml")}));
    ASSERT_TRUE(awaitBody(mBob, "<basic>open</basic>"))
        << testing::PrintToString(mBob.recorder.events) << mBob.recorder.notifies.size()
        << mServer.Process().LogTail(80);
    EXPECT_EQ(mBob.recorder.notifies.back()->header(sip::h_ContentType).subType(), "pidf+xml");

    // New state under the entity tag of the old reaches the watcher.
    auto closed = sip::Contents::createContents(sip::Mime("application", "pidf+xml"),
                                                Pidf(mServer.Aor("alice"), "closed"));
    // Reuses the publication handle, so this modifies the existing state instead of creating a
    // second one. `closed` keeps ownership of the body and lives to the end of the test.
    mAlice.recorder.publication->update(closed.get());
    ASSERT_TRUE(awaitBody(mBob, "<basic>closed</basic>")) << mServer.Process().LogTail();

    // The watcher unsubscribes: the server's final NOTIFY ends the subscription.
    mBob.recorder.subscription->end();
    // The suffix matters: it shows that a NOTIFY ended the subscription, not a failed request or a
    // local clean-up.
    ASSERT_TRUE(awaitEvent(mBob, "terminated by notify")) << mServer.Process().LogTail();
    // The publisher removes its state.
    mAlice.recorder.publication->end();
    ASSERT_TRUE(awaitEvent(mAlice, "removed 200")) << mServer.Process().LogTail();
}

TEST_F(PresenceServerTest, DialogInfoOfAWatchedUser) {
    // A full-state document with one confirmed dialog. Only the `<state>` element is searched for
    // afterwards, so the server may format the rest differently.
    const std::string dialogInfo =
        "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
        "version=\"1\" state=\"full\" entity=\"" +
        mServer.Aor("alice") +
        "\"><dialog id=\"d1\" direction=\"initiator\"><state>confirmed</state></dialog>"
        "</dialog-info>";
    publish(mAlice, "dialog", "application/dialog-info+xml", dialogInfo);
    mBob.dum().send(subscription(mBob, mServer.Aor("alice"), "dialog",
                                 {sip::Mime("application", "dialog-info+xml")}));
    ASSERT_TRUE(awaitBody(mBob, "<state>confirmed</state>"))
        << testing::PrintToString(mBob.recorder.events) << mBob.recorder.notifies.size()
        << mServer.Process().LogTail();
    EXPECT_EQ(mBob.recorder.notifies.back()->header(sip::h_Event).value(), "dialog");
}

TEST_F(PresenceServerTest, MessageSummaryOfAMailbox) {
    publish(mAlice, "message-summary", "application/simple-message-summary",
            "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n");
    // Alice both publishes and watches here, so one recorder receives the answer to the PUBLISH as
    // well as the NOTIFY.
    mAlice.dum().send(subscription(mAlice, mServer.Aor("alice"), "message-summary",
                                   {sip::Mime("application", "simple-message-summary")}));
    ASSERT_TRUE(awaitBody(mAlice, "Messages-Waiting: yes")) << mServer.Process().LogTail();
    EXPECT_NE(mAlice.recorder.lastBody().find("Voice-Message: 2/8"), std::string::npos);
}

TEST_F(PresenceServerTest, AMessageBetweenTwoLabUsers) {
    auto page =
        mAlice.dum().makePagerMessage(sip::NameAddr(mServer.Aor("bob")), mAlice.profile, nullptr);
    page->page(sip::Contents::createContents(sip::Mime("text", "plain"), "hello bob"));
    ASSERT_TRUE(awaitEvent(mAlice, "delivered 200")) << mServer.Process().LogTail();
    // No wait is needed, because bob's recorder notes the page before accepting it. Comparing the
    // whole list also shows that the page came once and that nothing else was reported.
    EXPECT_EQ(mBob.recorder.events, std::vector<std::string>{"page hello bob from alice"});
}

TEST_F(PresenceServerTest, PagesToAnUnknownUserFailOneByOneWithTheirBodies) {
    auto page = mAlice.dum().makePagerMessage(sip::NameAddr(mServer.Aor("nobody")), mAlice.profile,
                                              nullptr);
    // Both pages are handed over before the loop runs again, so the second is queued while the
    // first has no answer yet.
    page->page(sip::Contents::createContents(sip::Mime("text", "plain"), "first"));
    page->page(sip::Contents::createContents(sip::Mime("text", "plain"), "second"));
    // Waiting for the second failure is enough: the comparison that follows demands exactly two
    // lines, in the order of sending.
    ASSERT_TRUE(awaitEvent(mAlice, "undelivered 404 second")) << mServer.Process().LogTail();
    EXPECT_EQ(mAlice.recorder.events,
              (std::vector<std::string>{"undelivered 404 first", "undelivered 404 second"}));
}

// A resource list server list: bob watches alice and carol through one subscription.
class ResourceListTest : public PresenceServerTest {
protected:
    // Static because it runs as an argument to the base constructor, before any part of the
    // fixture exists.
    static testsupport::KamailioPresenceServer::Options WithList() {
        testsupport::KamailioPresenceServer::Options options;
        options.lists.push_back({"bob", "friends", {"alice", "carol"}});
        return options;
    }
    ResourceListTest() : PresenceServerTest(WithList()) {}
};

TEST_F(ResourceListTest, ListNotifiesCarryRlmiAndEachMembersPidf) {
    publish(mAlice, "presence", "application/pidf+xml", Pidf(mServer.Aor("alice"), "open"));
    // Three types are accepted because they nest: multipart/related is the wrapper, rlmi+xml
    // describes the list, and pidf+xml is the document of one member.
    auto request =
        subscription(mBob, mServer.Aor("friends"), "presence",
                     {sip::Mime("multipart", "related"), sip::Mime("application", "rlmi+xml"),
                      sip::Mime("application", "pidf+xml")});
    mBob.dum().send(request);
    ASSERT_TRUE(awaitBody(mBob, "<basic>open</basic>"))
        << testing::PrintToString(mBob.recorder.events) << mBob.recorder.notifies.size()
        << mBob.recorder.lastBody() << mServer.Process().LogTail(60);
    // Taken right after the wait, so this is the NOTIFY that satisfied it.
    const sip::SipMessage& notify = *mBob.recorder.notifies.back();
    EXPECT_EQ(notify.header(sip::h_ContentType).type(), "multipart");
    EXPECT_EQ(notify.header(sip::h_ContentType).subType(), "related");
    // Yields null if the body was not read as multipart/related; the assertion after it stops the
    // test before `related` is used.
    auto* related = dynamic_cast<const sip::MultipartRelatedContents*>(notify.getContents());
    ASSERT_NE(related, nullptr);
    // At least the list description and one member's document. Only alice has published, so more
    // parts are not required.
    ASSERT_GE(related->parts().size(), 2u);
    EXPECT_EQ(related->parts().front()->getType().subType(), "rlmi+xml");
    EXPECT_NE(related->parts().front()->getBodyData().find("sip:alice@"), std::string::npos);
    EXPECT_EQ(related->parts().back()->getType().subType(), "pidf+xml");
    // The first NOTIFY listed the whole list.
    bool listedCarol = false;
    // All NOTIFYs are searched, because the newest may describe only the member that changed.
    for (const auto& earlier : mBob.recorder.notifies) {
        listedCarol |= earlier->getBody().find(mServer.Aor("carol")) != std::string::npos;
    }
    EXPECT_TRUE(listedCarol);

    // The watcher unsubscribes from the list and is not kept waiting for it to end.
    mBob.recorder.subscription->end();
    // The bare line is expected here, in contrast to the single-user test: the end is reported
    // without a final NOTIFY from the server.
    EXPECT_TRUE(awaitEvent(mBob, "terminated")) << mServer.Process().LogTail();
}

// A list whose document outgrows the server database's own read buffer (16 kB): the server
// still reads it whole.
class LongResourceListTest : public PresenceServerTest {
protected:
    // With 500 members the list passes 16 kB as soon as each entry takes 33 bytes, since 500 * 33
    // is 16500.
    static constexpr int kMembers = 500;
    // Zero padding gives names of equal length: 1 becomes "m0001" and 500 becomes "m0500". With
    // the terminator that is 6 of the 8 bytes, and numbers of up to six digits would still fit.
    static std::string Member(int i) {
        char id[8];
        std::snprintf(id, sizeof id, "m%04d", i);
        return id;
    }
    static testsupport::KamailioPresenceServer::Options WithLongList() {
        testsupport::KamailioPresenceServer::Options options;
        std::vector<std::string> members;
        for (int i = 1; i <= kMembers; ++i) members.push_back(Member(i));
        options.lists.push_back({"bob", "everyone", members});
        return options;
    }
    LongResourceListTest() : PresenceServerTest(WithLongList()) {}
};

TEST_F(LongResourceListTest, AListLongerThanTheDatabasesReadBufferIsServedWhole) {
    mBob.dum().send(
        subscription(mBob, mServer.Aor("everyone"), "presence",
                     {sip::Mime("multipart", "related"), sip::Mime("application", "rlmi+xml"),
                      sip::Mime("application", "pidf+xml")}));
    // The list's first NOTIFY names every member, the first and the last.
    const auto listed = [&](const std::string& member) {
        // The quotes are part of the search, so the address must be a complete attribute value and
        // not just the beginning of a longer one.
        const std::string uri = "\"" + mServer.Aor(member) + "\"";
        return std::any_of(
            mBob.recorder.notifies.begin(), mBob.recorder.notifies.end(),
            [&](const auto& notify) { return notify->getBody().find(uri) != std::string::npos; });
    };
    // The last member is awaited because a list that was cut short would lose its tail first. The
    // first member is then checked without a further wait.
    ASSERT_TRUE(mGui.RunUntil([&] { return listed(Member(kMembers)); }, 30s))
        << testing::PrintToString(mBob.recorder.events) << mBob.recorder.notifies.size()
        << mServer.Process().LogTail(40);
    EXPECT_TRUE(listed(Member(1)));
}

}  // namespace
