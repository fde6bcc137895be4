// The subscription layer against the lab's presence server (kamailio with its presence, rls and
// registrar modules): what one user publishes through the PUBLISH client reaches another user's
// presence entity, dialog state, message summary and presence list. The usage manager runs on a
// virtual-time GUI loop, the transports on the real stack thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/sip_manager/ua/loopbackagent.h"
#include "core/sip_manager/ua/presenceuser.h"
#include "sip_manager/bodies/mwicounts.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/ua/dialoglistuac.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/dialoguac.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "sip_manager/ua/mwiuac.h"
#include "sip_manager/ua/presencelistuac.h"
#include "sip_manager/ua/presenceuac.h"
#include "sip_manager/ua/presentity.h"
#include "sip_manager/ua/publishuac.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

// Builds a PIDF document with a single tuple, t1. Pidf(server.Aor("alice"), "open") gives a
// presence whose entity is alice's address and whose basic status is open. Both strings go in
// unescaped, so they must already be valid as XML text and attribute values.
std::string Pidf(const std::string& entity, const std::string& basic) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" +
           entity + "\"><tuple id=\"t1\"><status><basic>" + basic +
           "</basic></status></tuple></presence>";
}

// Parses the text as the given MIME type. Callers dereference the result inside a call, so the
// body lives until that whole statement ends and is then freed.
std::unique_ptr<sip::Contents> Body(const std::string& type, const std::string& subtype,
                                    const std::string& text) {
    return sip::Contents::createContents(sip::Mime(type, subtype), text);
}

// Turns the registration's success into a flag that start can wait for. The flag is set once and
// not cleared, so it tells that the user was registered at some time, not that it still is.
class Registered : public sip::ClientRegistrationHandler {
public:
    void onSuccess(sip::ClientRegistrationHandle, const sip::SipMessage&) override { done = true; }
    void onRemoved(sip::ClientRegistrationHandle, const sip::SipMessage&) override {}
    int onRequestRetry(sip::ClientRegistrationHandle, int, const sip::SipMessage&) override {
        return -1;
    }
    // A failure leaves done false, so start learns of it only when its 20 s wait runs out.
    void onFailure(sip::ClientRegistrationHandle, const sip::SipMessage&) override {}
    void onFlowTerminated(sip::ClientRegistrationHandle) override {}
    bool done = false;
};

// One lab user's agent with the subscription layer's clients registered as the user agent
// does.
struct Agent {
    // Declared before the clients, so plain member destruction would free the stack after them,
    // while its usage manager still has raw pointers to them. TearDown therefore resets it first.
    std::unique_ptr<UserAgentStack> stack;
    std::shared_ptr<sip::UserProfile> profile;
    // Held by value and handed to the usage manager by address, so an Agent must stay where it is
    // once start has run.
    Registered registered;
    std::unique_ptr<PresenceUac> presence;
    std::unique_ptr<PresenceListUac> presenceList;
    std::unique_ptr<DialogUac> dialog;
    std::unique_ptr<DialogListUac> dialogList;
    std::unique_ptr<MwiUac> mwi;
    std::unique_ptr<PublishUac> publish;
};

// Gives each test a server and two registered users, alice as the publisher and bob as the
// watcher. Nothing arrives by itself: a test makes progress only while gui runs, through await or
// publish.
class SubscriptionLayerServerTest : public ::testing::Test {
protected:
    // The plain tests need no presence list, so the default options do. Derived fixtures use the
    // other constructor, because the options must be known when the server member is built.
    SubscriptionLayerServerTest()
        : SubscriptionLayerServerTest(testsupport::KamailioPresenceServer::Options{}) {}
    explicit SubscriptionLayerServerTest(
        const testsupport::KamailioPresenceServer::Options& options)
        : server(options) {}

    // A failed ASSERT in start leaves only start, so bob is still started when alice fails.
    // GoogleTest then skips the test body and goes on to TearDown, which must cope with
    // half-started agents.
    void SetUp() override {
        start(alice, "alice");
        start(bob, "bob");
    }
    // Ends both stacks while the clients, the loop and the server still exist. A test's own usages
    // and signal connections are locals of its body and are gone by now.
    void TearDown() override {
        for (Agent* agent : {&alice, &bob}) {
            agent->stack.reset();
        }
    }

    // Brings one agent up in a fixed order: profile entries and handlers first, then Run, then the
    // registration. It returns void because ASSERT_TRUE needs that.
    void start(Agent& agent, const std::string& user) {
        agent.stack = uatest::MakeLoopbackAgent();
        sip::DialogUsageManager& dum = agent.stack->GetDum();
        sip::MasterProfile& master = *dum.getMasterProfile();
        master.addAllowedMethod(sip::NOTIFY);
        // The body types the tests' NOTIFYs may carry: the last two are for lists, whose answer is
        // a multipart with an RLMI part. Only the first element names std::pair; the braces after
        // it take their type from it.
        for (const auto& [type, sub] : {std::pair{"application", "pidf+xml"},
                                        {"application", "dialog-info+xml"},
                                        {"application", "simple-message-summary"},
                                        {"application", "rlmi+xml"},
                                        {"multipart", "related"}}) {
            master.addSupportedMimeType(sip::NOTIFY, sip::Mime(type, sub));
        }
        // As the program has it: list NOTIFYs require it, the list SUBSCRIBEs declare it.
        master.addUndeclaredOptionTag(sip::Token("eventlist"));
        agent.presence = std::make_unique<PresenceUac>(dum);
        agent.presenceList = std::make_unique<PresenceListUac>(dum);
        agent.dialog = std::make_unique<DialogUac>(dum);
        agent.dialogList = std::make_unique<DialogListUac>(dum);
        agent.mwi = std::make_unique<MwiUac>(dum);
        agent.publish = std::make_unique<PublishUac>(dum);
        // The usage manager gets bare pointers and the Agent keeps ownership. Each event package
        // has one handler here, the client for a single resource; the list clients only get the
        // usage manager in their constructors.
        dum.addClientSubscriptionHandler("presence", agent.presence.get());
        dum.addClientSubscriptionHandler("dialog", agent.dialog.get());
        dum.addClientSubscriptionHandler("message-summary", agent.mwi.get());
        // One PUBLISH client serves all three packages, so a test chooses the package by the event
        // name it passes to publish.
        for (const char* event : {"presence", "dialog", "message-summary"}) {
            dum.addClientPublicationHandler(event, agent.publish.get());
        }
        dum.setClientRegistrationHandler(&agent.registered);
        // From here on messages can arrive, so everything that handles them is set up above this
        // line.
        agent.stack->Run();
        agent.profile = uatest::PresenceUserProfile(server, user);
        agent.profile->setDefaultSubscriptionTime(600);
        // Waits for the registrar's success, so a test body starts with both users registered. On
        // a timeout the server's log goes into the failure text.
        uatest::SendRegistration(dum, agent.profile);
        ASSERT_TRUE(gui.RunUntil([&] { return agent.registered.done; }, 20s))
            << server.Process().LogTail();
    }

    // Publishes through the PUBLISH client and waits until the server has taken it.
    std::shared_ptr<IPublicationUsage> publish(Agent& agent, const std::wstring& event,
                                               const sip::Contents& body) {
        // Asks for a lifetime of 600 seconds, the same as the profile's default for subscriptions.
        auto usage = agent.publish->Publish(agent.profile->getDefaultFrom(), agent.profile, body,
                                            event, 600, std::nullopt);
        // The server's 2xx answer to a PUBLISH carries the entity tag that later requests send as
        // SIP-If-Match, so a value here means the publication was accepted and can be updated.
        // EXPECT is used because the function returns a value: after a timeout the test goes on
        // with the untagged usage.
        EXPECT_TRUE(gui.RunUntil([&] { return usage->GetSipIfMatch().has_value(); }, 20s))
            << server.Process().LogTail();
        return usage;
    }

    // Runs the loop until the condition holds or 20 s have passed and returns whether it held. It
    // records no failure itself, so callers wrap it in ASSERT_TRUE or EXPECT_TRUE and add the log.
    bool await(const std::function<bool()>& done) { return gui.RunUntil(done, 20s); }

    // Members are destroyed in reverse order, so the agents go first, then the loop, and the
    // server last.
    testsupport::KamailioPresenceServer server;
    testsupport::VirtualEventLoop gui;
    Agent alice;
    Agent bob;
};

// Follows one publication through open and closed, then ends the subscription. Alice publishes
// before bob subscribes, so the state is already on the server when his SUBSCRIBE comes.
TEST_F(SubscriptionLayerServerTest, APublishedPresenceReachesAWatchersEntity) {
    auto published = publish(alice, L"presence",
                             *Body("application", "pidf+xml", Pidf(server.Aor("alice"), "open")));
    auto watched = bob.presence->Subscribe(sip::Uri(server.Aor("alice")), bob.profile);
    int changes = 0;
    // Declared after the counter, so it disconnects before the counter goes out of scope. The
    // other tests keep the same order for what their slots capture.
    boost::signals2::scoped_connection c = watched->ConnectDocumentChanged([&] { ++changes; });
    ASSERT_TRUE(await([&] { return watched->IsOpen(); })) << server.Process().LogTail(80);

    // The count is taken before the loop runs again, so the wait needs a signal that came after it
    // as well as the closed state. With one change so far, before is 1 and the wait needs at least
    // 2.
    published->Update(*Body("application", "pidf+xml", Pidf(server.Aor("alice"), "closed")));
    const int before = changes;
    ASSERT_TRUE(await([&] { return changes > before && !watched->IsOpen(); }))
        << server.Process().LogTail();

    bool stopped = false;
    boost::signals2::scoped_connection s =
        watched->ConnectOnStopped([&](IStoppableUsage&) { stopped = true; });
    // Stop only begins the end of the subscription; the signal reports its completion. The slot is
    // connected first so that the signal can't be missed, however early it comes.
    watched->Stop();
    EXPECT_TRUE(await([&] { return stopped; })) << server.Process().LogTail();
}

// Publishes a full dialog-info document with one confirmed call, d1, and expects bob to see just
// that dialog.
TEST_F(SubscriptionLayerServerTest, TheDialogStateOfAWatchedUser) {
    auto published = publish(
        alice, L"dialog",
        *Body("application", "dialog-info+xml",
              "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
              "version=\"1\" state=\"full\" entity=\"" +
                  server.Aor("alice") +
                  "\"><dialog id=\"d1\" direction=\"initiator\"><state>confirmed</state>"
                  "</dialog></dialog-info>"));
    auto watched = bob.dialog->Subscribe(sip::Uri(server.Aor("alice")), bob.profile);
    std::vector<std::wstring> added;
    boost::signals2::scoped_connection c =
        watched->ConnectDialogAdded([&](const DialogInfo& d) { added.push_back(d.GetId()); });
    ASSERT_TRUE(await([&] { return !added.empty(); })) << server.Process().LogTail();
    // Compares the whole vector, so a second signal for d1 would fail here as well as a foreign
    // id. The next check shows that the dialog is also kept, not only announced.
    EXPECT_EQ(added, std::vector<std::wstring>{L"d1"});
    EXPECT_EQ(watched->GetDialogs().count(L"d1"), 1u);
}

// Alice is both publisher and subscriber here, as a user watching her own mailbox. The summary
// means 2 new and 8 old voice messages, of which 0 new and 2 old are urgent. The test checks that
// a voice line could be read, not its numbers.
TEST_F(SubscriptionLayerServerTest, TheMessageSummaryOfTheUsersMailbox) {
    auto published = publish(alice, L"message-summary",
                             *Body("application", "simple-message-summary",
                                   "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n"));
    auto mailbox = alice.mwi->Subscribe(sip::Uri(server.Aor("alice")), alice.profile);
    MwiCounts voice;
    bool read = false;
    // Each update overwrites read, so a first notification without a summary just leaves it false
    // and the wait goes on.
    boost::signals2::scoped_connection c = mailbox->ConnectOnUpdated(
        [&] { read = mailbox->MessagesWaiting() && mailbox->GetVoiceMessage(voice); });
    ASSERT_TRUE(await([&] { return read; })) << server.Process().LogTail();
}

class PresenceListServerTest : public SubscriptionLayerServerTest {
protected:
    // Bob's list "friends" holds alice, who publishes in the tests, and carol, who doesn't. The
    // function is static because it runs before the base class is constructed.
    static testsupport::KamailioPresenceServer::Options WithList() {
        testsupport::KamailioPresenceServer::Options options;
        options.lists.push_back({"bob", "friends", {"alice", "carol"}});
        return options;
    }
    PresenceListServerTest() : SubscriptionLayerServerTest(WithList()) {}
};

TEST_F(PresenceListServerTest, AListSubscriptionGivesEachPublishedMemberAnEntity) {
    auto published = publish(alice, L"presence",
                             *Body("application", "pidf+xml", Pidf(server.Aor("alice"), "open")));
    auto list = bob.presenceList->Subscribe(sip::Uri(server.Aor("friends")), bob.profile);
    // Keyed by the user part of the member's address, so alice's entity is found under "alice".
    std::map<std::string, std::shared_ptr<Presentity>> members;
    boost::signals2::scoped_connection c =
        list->ConnectOnListChanged([&](const IPresenceListSubscription::Entities& added,
                                       const IPresenceListSubscription::Entities&) {
            for (const auto& [uri, entity] : added) members[uri.user()] = entity;
        });
    // The count comes first because operator[] would insert a null pointer for an absent member,
    // and the call on it would crash.
    ASSERT_TRUE(await([&] { return members.count("alice") && members["alice"]->IsOpen(); }))
        << server.Process().LogTail(60);
    EXPECT_EQ(members["alice"]->GetUri().user(), "alice");

    // Bob has no subscription to alice herself, so the change can reach her entity only through
    // the list.
    published->Update(*Body("application", "pidf+xml", Pidf(server.Aor("alice"), "closed")));
    ASSERT_TRUE(await([&] { return !members["alice"]->IsOpen(); })) << server.Process().LogTail();
}

// The calls of a list's members: what each member's phone publishes reaches the watcher of the
// list as that member's dialogs, and a member's later document changes only that member.
std::string DialogInfoDocument(const std::string& entity, int version,
                               const std::vector<std::pair<std::string, std::string>>& dialogs) {
    // The state "full" says that the document lists all the entity's dialogs, and the version must
    // rise from one document to the next. The test sends version 0 with a1, then version 1 with a1
    // and a2. Ids and states go in unescaped.
    std::string document =
        "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
        "version=\"" +
        std::to_string(version) + "\" state=\"full\" entity=\"" + entity + "\">";
    for (const auto& [id, state] : dialogs)
        document += "<dialog id=\"" + id + "\" direction=\"initiator\"><state>" + state +
                    "</state></dialog>";
    return document + "</dialog-info>";
}

// Checks that a later document changes a member's dialogs in place, without the member being
// removed or added again.
TEST_F(PresenceListServerTest, ADialogListGivesEachMemberThatPublishedCallsItsDialogs) {
    auto published =
        publish(alice, L"dialog",
                *Body("application", "dialog-info+xml",
                      DialogInfoDocument(server.Aor("alice"), 0, {{"a1", "confirmed"}})));
    auto list = bob.dialogList->Subscribe(sip::Uri(server.Aor("friends")), bob.profile);
    std::map<std::string, std::shared_ptr<Dialogs>> members;
    std::vector<std::string> left;
    boost::signals2::scoped_connection a =
        list->ConnectOnDialogsAdded([&](const IDialogListSubscription::DialogsMap& added) {
            // The signal hands out weak pointers. Locking them here gives the test a share in the
            // ownership, so the objects stay alive between signals.
            for (const auto& [uri, dialogs] : added) members[uri.user()] = dialogs.lock();
        });
    boost::signals2::scoped_connection r =
        list->ConnectOnDialogsRemoved([&](const IDialogListSubscription::DialogsMap& removed) {
            for (const auto& [uri, dialogs] : removed) left.push_back(uri.user());
        });
    ASSERT_TRUE(await([&] {
        return members.count("alice") && members["alice"]->GetDialogs().count(L"a1");
    })) << server.Process().LogTail(60);
    // Carol published no calls: she is no member with dialogs.
    EXPECT_FALSE(members.count("carol"));

    // Alice's second call comes and her first ends: her dialogs follow, nobody else's change.
    const std::shared_ptr<Dialogs> aliceDialogs = members["alice"];
    // The second document still names a1, but as terminated, so the wait below also shows that an
    // ended dialog is dropped from GetDialogs and not kept with its last state.
    published->Update(
        *Body("application", "dialog-info+xml",
              DialogInfoDocument(server.Aor("alice"), 1, {{"a1", "terminated"}, {"a2", "early"}})));
    ASSERT_TRUE(await([&] {
        const auto dialogs = aliceDialogs->GetDialogs();
        return dialogs.count(L"a2") && !dialogs.count(L"a1");
    })) << server.Process().LogTail(60);
    // The same object must still stand for alice; a new one in its place would mean that she was
    // added again. The empty left list rules out a removal in between.
    EXPECT_EQ(members["alice"], aliceDialogs);
    EXPECT_EQ(members.size(), 1u);
    EXPECT_TRUE(left.empty());
}

// A list of thousands of colleagues, each with a published presence, as a large company's
// contact list is. The server answers the list server's subscriptions to the members one after
// another, each held 10 ms more as on a busy server: the last ones wait far longer than a
// transaction's usual half minute (and less than the minute for which the list server keeps a
// subscription that has no answer yet).
class LongPresenceListServerTest : public SubscriptionLayerServerTest {
protected:
    static constexpr int kMembers = 2000;
    // Pads to four digits: 1 gives m0001 and 2000 gives m2000. The buffer has room for the letter,
    // six digits and the terminator, and snprintf would cut off anything longer.
    static std::string Member(int i) {
        char id[8];
        std::snprintf(id, sizeof id, "m%04d", i);
        return id;
    }
    // Names the members 1 to kMembers with the same function the test uses for publishing, so the
    // list and the publications match. The server also gets 256 MB of shared memory for this load.
    static testsupport::KamailioPresenceServer::Options WithLongList() {
        testsupport::KamailioPresenceServer::Options options;
        std::vector<std::string> members;
        for (int i = 1; i <= kMembers; ++i) members.push_back(Member(i));
        options.lists.push_back({"bob", "everyone", members});
        options.sharedMemoryMb = 256;
        return options;
    }
    LongPresenceListServerTest() : SubscriptionLayerServerTest(WithLongList()) {}

    // The phases' limits. With the fixture's start (up to three starts of the server and two
    // registrations: 85 s at worst) they stay within the test's CTest limit of 480 s, so that a
    // run too slow fails here, saying in which phase and what was missing.
    static constexpr std::chrono::seconds kPublishing{60};
    // The worst case adds up to 85 s for the start, 65 s for publishing with its 5 s of grace, and
    // 180 s here: 330 s, below the 480 s.
    static constexpr std::chrono::seconds kFilling{180};

    // SIPp publishes the `users`' presence; every publication taken by the server.
    void Publish(const std::vector<std::string>& users) {
        // SIPp reads the users from an injection file: SEQUENTIAL makes it take the lines in
        // order, and each line holds one field, such as "m0001;".
        const auto injection = dir.Path() / "members.csv";
        std::ofstream csv(injection, std::ios::trunc);
        csv << "SEQUENTIAL\n";
        for (const auto& user : users) csv << user << ";\n";
        // Closing flushes the file, which must be complete before SIPp is started on it.
        csv.close();
        std::vector<std::string> argv = testsupport::SippClientArguments(
            SIPP_SCENARIO_DIR "/publish_members_uac.xml", server.TcpPort(), "alice",
            server.Domain(), kPublishing);
        // One call for each user, so each line is used once. At 200 new calls a second and at most
        // 50 open at a time, 2000 users take at least 10 s, well within kPublishing.
        const std::vector<std::string> load = {"-m",   std::to_string(users.size()),
                                               "-l",   "50",
                                               "-r",   "200",
                                               "-inf", injection.string()};
        argv.insert(argv.end(), load.begin(), load.end());
        testsupport::ChildProcess sipp({.argv = std::move(argv),
                                        .workingDirectory = dir.Path(),
                                        .logFile = dir.Path() / "sipp-publish.log"});
        // SIPp's own limit ends it first, with its counts in its log.
        ASSERT_EQ(sipp.Wait(kPublishing + 5s), 0) << "publishing " << users.size() << " members\n"
                                                  << sipp.LogTail();
    }

    testsupport::TempDir dir;
};

TEST_F(LongPresenceListServerTest, EveryMemberOfAListOfThousandsArrivesWithItsPresence) {
    std::vector<std::string> everyone;
    for (int i = 1; i <= kMembers; ++i) everyone.push_back(Member(i));
    // An ASSERT inside Publish returns only from Publish, so this wrapper is what ends the test
    // when publishing failed.
    ASSERT_NO_FATAL_FAILURE(Publish(everyone));
    // Switched on after publishing, so that phase runs at full speed, and before the subscription
    // whose member answers it is to delay.
    server.SlowMemberAnswers(10ms);
    auto list = bob.presenceList->Subscribe(sip::Uri(server.Aor("everyone")), bob.profile);
    std::map<std::string, std::shared_ptr<Presentity>> members;
    boost::signals2::scoped_connection c =
        list->ConnectOnListChanged([&](const IPresenceListSubscription::Entities& added,
                                       const IPresenceListSubscription::Entities& removed) {
            // Removals are applied first, so a member that is in both maps of one signal ends up
            // with its new entity. The other order would erase it.
            for (const auto& [uri, entity] : removed) members.erase(uri.user());
            for (const auto& [uri, entity] : added) members[uri.user()] = entity;
        });
    // Each member's one publication brings it, however its state's arrival at the list server
    // falls with the list server's sending of the states that changed.
    if (!gui.RunUntil([&] { return members.size() == everyone.size(); }, kFilling)) {
        // Lists the absent members by name, which shows whether the gap is at the end of the list
        // or scattered. The wait above calls gui directly because await's 20 s would be too short.
        std::string missing;
        for (const auto& user : everyone)
            if (!members.count(user)) missing += " " + user;
        FAIL() << members.size() << " of " << kMembers << " members, missing:" << missing << "\n"
               << server.Process().LogTail(40);
    }
    // Samples the first, middle and last members: m0001, m1000 and m2000. There is no further
    // wait, so a member's state must have come by the time the list is complete.
    for (int i : {1, kMembers / 2, kMembers}) {
        EXPECT_TRUE(members[Member(i)]->IsOpen()) << Member(i);
    }
}

}  // namespace
}  // namespace mdl
