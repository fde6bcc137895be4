// Calls through the whole stack: the usage manager on a virtual-time GUI loop, the transaction
// layer and transports on the real stack thread, SIPp as the far end over loopback TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/sip_manager/ua/loopbackagent.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/appdialogsetfactory.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/plaincontents.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Builds the body through the library's own parser, so each call returns a fresh, independent
// object. Callers may move or dereference it without touching another test's offer.
std::shared_ptr<sip::SdpContents> OwnSdp() {
    auto contents = sip::Contents::createContents(
        sip::Mime("application", "sdp"),
        "v=0\r\no=- 7 7 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 0\r\n");
    // createContents hands back an owner of the base type. release() gives that ownership up, and
    // the shared_ptr takes it over under the SDP type that the session calls need.
    return std::shared_ptr<sip::SdpContents>(dynamic_cast<sip::SdpContents*>(contents.release()));
}

// Records what happens to the call; answers an incoming call at once, with ringing first.
class CallRecorder : public sip::InviteSessionHandler {
public:
    // Runs once per dialog rather than once per call, so a forked INVITE leaves several "new
    // client" entries in the list.
    void onNewSession(sip::ClientInviteSessionHandle, OfferAnswerType,
                      const sip::SipMessage&) override {
        add("new client");
    }
    void onNewSession(sip::ServerInviteSessionHandle h, OfferAnswerType,
                      const sip::SipMessage&) override {
        add("new server");
        // Only rings. The final answer waits for onOffer, because the caller's SDP is needed
        // before one can be given.
        h->provisional(180);
    }
    void onFailure(sip::ClientInviteSessionHandle, const sip::SipMessage& r) override {
        add("failure " + std::to_string(r.header(sip::h_StatusLine).statusCode()));
    }
    void onProvisional(sip::ClientInviteSessionHandle, const sip::SipMessage& r) override {
        add("provisional " + std::to_string(r.header(sip::h_StatusLine).statusCode()));
    }
    // With hangUpOnEarlyMedia set, the call is ended while still unanswered. The far end then
    // closes the INVITE with 487, which arrives here as "failure 487" followed by "cancelled".
    void onEarlyMedia(sip::ClientInviteSessionHandle h, const sip::SipMessage&,
                      const sip::SdpContents&) override {
        add("early media");
        if (hangUpOnEarlyMedia) {
            h->end();
        }
    }
    // Outgoing calls arrive in this overload and incoming ones in the next. Both record the same
    // word, so a test waits for "connected" either way, but only the matching handle is filled. A
    // later connection replaces the handle kept from an earlier one.
    void onConnected(sip::ClientInviteSessionHandle h, const sip::SipMessage&) override {
        add("connected");
        client = h;
    }
    void onConnected(sip::InviteSessionHandle h, const sip::SipMessage&) override {
        add("connected");
        server = h;
        // Offering from inside the callback sends a re-INVITE as early as possible, which is what
        // makes it cross the one from SIPp in the glare test.
        if (offerOnConnected) {
            h->provideOffer(*OwnSdp());
        }
    }
    // No test expects this event, nor several others below such as "redirected" or "expired". They
    // are recorded all the same, so that a stray callback breaks the comparison with the exact
    // list.
    void onStaleCallTimeout(sip::ClientInviteSessionHandle) override { add("stale"); }
    // Three outcomes are told apart. A BYE sent by this side is neither RemoteBye nor LocalCancel,
    // so hanging up an answered call locally shows as "ended otherwise".
    void onTerminated(sip::InviteSessionHandle, TerminatedReason reason,
                      const sip::SipMessage*) override {
        add(reason == TerminatedReason::RemoteBye     ? "remote bye"
            : reason == TerminatedReason::LocalCancel ? "cancelled"
                                                      : "ended otherwise");
    }
    void onRedirected(sip::ClientInviteSessionHandle, const sip::SipMessage&) override {
        add("redirected");
    }
    // Left without an entry on purpose of the lists: it concerns outgoing messages, and recording
    // them would put extra events between those the tests compare.
    void onReadyToSend(sip::InviteSessionHandle, sip::SipMessage&) override {}
    void onAnswer(sip::InviteSessionHandle, const sip::SipMessage&,
                  const sip::SdpContents& sdp) override {
        // An SDP that parses but has no m= line gets its own word, so a test expecting "answer"
        // fails on it.
        add(sdp.session().media().empty() ? "answer without media" : "answer");
    }
    void onOffer(sip::InviteSessionHandle h, const sip::SipMessage&,
                 const sip::SdpContents&) override {
        add("offer");
        // The answer has to be provided before accept(), so that the 200 can carry it. The cast
        // requires a server session, which holds here because the offer comes with an incoming
        // INVITE.
        h->provideAnswer(*OwnSdp());
        static_cast<sip::ServerInviteSession&>(*h).accept();
    }
    void onOfferRequired(sip::InviteSessionHandle, const sip::SipMessage&) override {
        add("offer required");
    }
    void onOfferRejected(sip::InviteSessionHandle, const sip::SipMessage*) override {
        add("offer rejected");
    }

    // The request stays open until the application responds, so acceptNIT() is needed for the
    // sender to get its final response.
    void onInfo(sip::InviteSessionHandle h, const sip::SipMessage&) override {
        add("info");
        h->acceptNIT();
    }
    void onInfoSuccess(sip::InviteSessionHandle, const sip::SipMessage&) override {
        add("info success");
    }
    void onInfoFailure(sip::InviteSessionHandle, const sip::SipMessage&) override {
        add("info failure");
    }

    void onFlowTerminated(sip::InviteSessionHandle) override { add("flow terminated"); }
    void onRemoteSdpChanged(sip::InviteSessionHandle, const sip::SipMessage&,
                            const sip::SdpContents&) override {
        add("remote sdp changed");
    }
    void onSessionExpired(sip::InviteSessionHandle) override { add("expired"); }

    // Entries stand in callback order. Tests compare the whole list, while the waiting helpers
    // look only at its last entry.
    Events events;
    // Has to be set before the call starts, since the callback reads it when the 183 arrives.
    bool hangUpOnEarlyMedia = false;
    // Filled by onConnected, so it is usable only after a wait for "connected" has succeeded.
    sip::ClientInviteSessionHandle client;
    sip::InviteSessionHandle server;
    bool offerOnConnected = false;

private:
    void add(std::string event) { events.push_back(std::move(event)); }
};

// One agent against one SIPp process. A test starts SIPp first, because that picks the port which
// alice() puts into her proxy address, and then places a call or registers.
class CallTest : public ::testing::Test {
protected:
    void SetUp() override {
        mAgent = uatest::MakeLoopbackAgent();
        mDum = &mAgent->GetDum();
        mDum->setInviteSessionHandler(&mRecorder);
        // Announces support for session timers, on which the refresh test depends.
        mDum->getMasterProfile()->addSupportedOptionTag(sip::MakeToken("timer"));
        // Run comes last, so the handler and the option tag are in place before the agent handles
        // any traffic.
        mAgent->Run();
    }

    // Ends the agent while the recorder and the loop it works with still exist. mDum points into
    // the agent and must not be used afterwards.
    void TearDown() override { mAgent.reset(); }

    // SIPp with `scenario` on a free loopback port, once it listens.
    std::unique_ptr<testsupport::ChildProcess> startSipp(const std::string& scenario) {
        // Kept in the fixture because alice() reads it later. Called before this, she would get a
        // proxy address with port 0.
        mPort = testsupport::FreeLoopbackPort();
        return testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                            mDir.Path(), mPort);
    }

    std::shared_ptr<sip::UserProfile> alice() {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        profile->setClientOutboundEnabled(true);
        profile->setRegId(1);
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(mPort) + ";transport=tcp"));
        return profile;
    }

    // Alice calls bob through SIPp with an offer.
    void callBob() {
        sip::DialogUsageManager::InviteSessionOptions options;
        options.target = sip::NameAddr("sip:bob@lab.test");
        options.userProfile = alice();
        // Putting the offer into the INVITE means the callee's SDP comes back as an answer, hence
        // "answer" and not "offer" in the expected lists.
        options.offer = OwnSdp();
        mDum->send(mDum->makeInviteSession(std::move(options)));
    }

    // Runs the GUI loop until the recorder has `last` as its latest event.
    bool awaitEvent(const std::string& last) {
        // Only the newest entry counts, so wait for an event that nothing follows at once; one
        // already overtaken by another is not found. The empty check must come first, as back()
        // needs an element.
        return mGui.RunUntil(
            [&] { return !mRecorder.events.empty() && mRecorder.events.back() == last; }, 20s);
    }

    testsupport::TempDir mDir;
    testsupport::VirtualEventLoop mGui;
    // The agent is given a plain pointer to this recorder, so it is declared before mAgent and
    // outlives it.
    CallRecorder mRecorder;
    std::uint16_t mPort = 0;
    std::unique_ptr<mdl::UserAgentStack> mAgent;
    // Borrowed from mAgent, which owns the usage manager.
    sip::DialogUsageManager* mDum = nullptr;
};

TEST_F(CallTest, AnOutgoingCallIsAnsweredAndHungUpByTheCallee) {
    auto sipp = startSipp("invite_answer_bye_uas.xml");
    callBob();
    ASSERT_TRUE(awaitEvent("remote bye")) << sipp->LogTail();
    EXPECT_EQ(mRecorder.events,
              (Events{"new client", "provisional 180", "answer", "connected", "remote bye"}));
    // SIPp exits with 0 when its calls went through the scenario as written, so this checks the
    // exchange from the far side too.
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(CallTest, OfTwoAnsweringForksTheFirstIsTheCallAndTheSecondIsHungUp) {
    auto sipp = startSipp("invite_forked_uas.xml");
    callBob();
    ASSERT_TRUE(awaitEvent("remote bye")) << sipp->LogTail();
    // Each fork's 180 opens a dialog of its own, giving the first two "new client" and
    // "provisional 180" pairs. The first 200 yields "answer" and "connected". The later one is
    // announced and connected too, then hung up from this side as "ended otherwise", and the
    // closing "remote bye" ends the call that was kept.
    EXPECT_EQ(mRecorder.events,
              (Events{"new client", "provisional 180", "new client", "provisional 180", "answer",
                      "connected", "new client", "connected", "ended otherwise", "remote bye"}));
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(CallTest, AnOutgoingCallWithEarlyMediaIsCancelled) {
    auto sipp = startSipp("invite_early_media_cancelled_uas.xml");
    mRecorder.hangUpOnEarlyMedia = true;
    callBob();
    ASSERT_TRUE(awaitEvent("cancelled")) << sipp->LogTail();
    EXPECT_EQ(mRecorder.events,
              (Events{"new client", "provisional 183", "early media", "failure 487", "cancelled"}));
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(CallTest, TheCallerRefreshesTheSessionTimerAndSendsInfo) {
    auto sipp = startSipp("invite_info_refresh_uas.xml");
    callBob();
    ASSERT_TRUE(awaitEvent("connected")) << sipp->LogTail();
    // The interval is settled by the answer, so it can be read only once connected. Half of these
    // 90 s gives the 45 s advanced below.
    EXPECT_EQ(mRecorder.client->getSessionInterval(), 90u);
    mRecorder.client->info(sip::PlainContents("Record: on"));
    ASSERT_TRUE(awaitEvent("info success")) << sipp->LogTail();
    // The refresh is due half-way through the 90 s (RFC 4028 10).
    mGui.AdvanceBy(45s);
    ASSERT_TRUE(awaitEvent("remote bye")) << sipp->LogTail();
    // A successful refresh adds no entry between "info success" and "remote bye"; a failure or a
    // changed SDP would. There is no "provisional 180" because this callee answers without
    // ringing.
    EXPECT_EQ(mRecorder.events,
              (Events{"new client", "answer", "connected", "info success", "remote bye"}))
        << "the refresh troubled nobody";
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(CallTest, AnIncomingCallOverTheRegisteredFlowIsAnsweredAndHungUpByTheCaller) {
    auto sipp = startSipp("register_then_invite_uac.xml");
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = sip::NameAddr("sip:alice@lab.test");
    options.userProfile = alice();
    // Registering opens the TCP connection over which SIPp then sends its INVITE. The recorder
    // handles only call sessions, so the registration itself leaves no entry in the list.
    mDum->send(mDum->makeRegistration(std::move(options)));
    ASSERT_TRUE(awaitEvent("remote bye")) << sipp->LogTail();
    EXPECT_EQ(mRecorder.events, (Events{"new server", "offer", "connected", "remote bye"}));
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

}  // namespace

namespace {

TEST_F(CallTest, ReinviteGlareIsResolvedWithTheRetryTimer) {
    auto sipp = startSipp("register_invite_glare_uac.xml");
    // Must be set before registering, as the INVITE may follow at once and onConnected reads the
    // flag.
    mRecorder.offerOnConnected = true;
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = sip::NameAddr("sip:alice@lab.test");
    options.userProfile = alice();
    mDum->send(mDum->makeRegistration(std::move(options)));
    // The same callback that records "connected" also stores the server handle, so the state may
    // be queried only after this wait.
    ASSERT_TRUE(awaitEvent("connected")) << sipp->LogTail();
    // SIPp's re-INVITE got 491, ours got 491 too; ours waits for the timer of RFC 3261 14.1.
    ASSERT_TRUE(mGui.RunUntil(
        [&] { return mRecorder.server->getState() == sip::InviteSession::State::Connected; }, 20s))
        << sipp->LogTail();
    // SIPp made the call and so chose the Call-ID. The side that did not choose it retries after 0
    // to 2 s, so advancing by 2 s covers the whole range.
    mGui.AdvanceBy(2s);
    ASSERT_TRUE(awaitEvent("remote bye")) << sipp->LogTail();
    // The 491 responses leave no entries. The single "answer" belongs to our repeated re-INVITE,
    // and the single "offer" to the first INVITE, since the one from SIPp was refused.
    EXPECT_EQ(mRecorder.events,
              (Events{"new server", "offer", "connected", "answer", "remote bye"}));
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

}  // namespace

namespace {

// Chooses the callee's own profile for incoming calls, as the program does by the Request-URI's
// instance.
class OwnProfileDialogSet : public sip::AppDialogSet {
public:
    OwnProfileDialogSet(sip::DialogUsageManager& dum, std::shared_ptr<sip::UserProfile> profile)
        : sip::AppDialogSet(dum), mProfile(std::move(profile)) {}
    // Returns the same profile for whatever request comes in, so an incoming call uses the
    // identity and flow that were registered.
    std::shared_ptr<sip::UserProfile> selectUASUserProfile(const sip::SipMessage&) override {
        return mProfile;
    }

private:
    std::shared_ptr<sip::UserProfile> mProfile;
};

// Makes a new dialog set for each request it is asked about; all of them share the one profile.
class OwnProfileFactory : public sip::AppDialogSetFactory {
public:
    explicit OwnProfileFactory(std::shared_ptr<sip::UserProfile> profile)
        : mProfile(std::move(profile)) {}
    std::unique_ptr<sip::AppDialogSet> createAppDialogSet(sip::DialogUsageManager& dum,
                                                          const sip::SipMessage&) override {
        return std::make_unique<OwnProfileDialogSet>(dum, mProfile);
    }

private:
    std::shared_ptr<sip::UserProfile> mProfile;
};

// Two agents of our own, alice and bob of the lab seed, registered with the lab's kamailio,
// which proxies the call between their registered flows with record-routing.
class LabCallTest : public ::testing::Test {
protected:
    // The recorder is declared after the stack and would therefore be destroyed before it,
    // although the stack has a pointer to it. The fixture's TearDown resets the stacks first for
    // this reason.
    struct Party {
        std::unique_ptr<mdl::UserAgentStack> stack;
        std::shared_ptr<sip::UserProfile> profile;
        CallRecorder recorder;
    };

    void SetUp() override {
        for (Party* party : {&mAlice, &mBob}) {
            party->stack = uatest::MakeLoopbackAgent();
            party->stack->GetDum().setInviteSessionHandler(&party->recorder);
            party->stack->Run();
        }
        mAlice.profile = signIn(mAlice, "alice", "<urn:uuid:00000000-0000-4000-8000-00000000a11c>");
        mBob.profile = signIn(mBob, "bob", "<urn:uuid:00000000-0000-4000-8000-000000000b0b>");
        // Can be installed only after signing in, because it needs the finished profile. Alice
        // gets none, as she only places calls here.
        mBob.stack->GetDum().setAppDialogSetFactory(
            std::make_unique<OwnProfileFactory>(mBob.profile));
    }

    void TearDown() override {
        mAlice.stack.reset();
        mBob.stack.reset();
    }

    // Registers `user` over TCP with its HA1 and waits until the registrar has the binding.
    std::shared_ptr<sip::UserProfile> signIn(Party& party, const std::string& user,
                                             const std::string& instance) {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:" + user + "@" + mLab.Domain()));
        // The credential is an HA1, MD5 over "user:realm:password", for alice
        // "alice:<realm>:alice-secret". The realm is part of the hash, so it must be the one the
        // server challenges with.
        profile->setDigestCredential(
            mLab.Realm(), user,
            sip::DigestCalculator::hashHex(sip::DigestCalculator::Algorithm::Md5,
                                           user + ":" + mLab.Realm() + ":" + user + "-secret"),
            true);
        // The instance id together with the reg id identifies the flow at the registrar, so each
        // party needs its own.
        profile->setInstanceId(instance);
        profile->setClientOutboundEnabled(true);
        profile->setRegId(1);
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(mLab.TcpPort()) + ";transport=tcp"));
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = profile->getDefaultFrom();
        options.userProfile = profile;
        party.stack->GetDum().send(party.stack->GetDum().makeRegistration(std::move(options)));
        // A non-zero flow tuple marks the registered flow as usable. EXPECT is used because
        // gtest's ASSERT macros cannot return from a function that has a value.
        EXPECT_TRUE(mGui.RunUntil([&] { return profile->getClientOutboundFlowTuple() != 0; }, 20s))
            << mLab.Process().LogTail();
        return profile;
    }

    bool await(CallRecorder& recorder, const std::string& last) {
        return mGui.RunUntil(
            [&] { return !recorder.events.empty() && recorder.events.back() == last; }, 20s);
    }

    // Declared first, so the server is destroyed after the agents that are connected to it.
    testsupport::KamailioServer mLab;
    testsupport::VirtualEventLoop mGui;
    Party mAlice;
    Party mBob;
};

TEST_F(LabCallTest, AliceCallsBobThroughTheProxyAndHangsUp) {
    sip::DialogUsageManager::InviteSessionOptions options;
    options.target = sip::NameAddr("sip:bob@" + mLab.Domain());
    options.userProfile = mAlice.profile;
    options.offer = OwnSdp();
    mAlice.stack->GetDum().send(mAlice.stack->GetDum().makeInviteSession(std::move(options)));
    ASSERT_TRUE(await(mBob.recorder, "connected"))
        << testing::PrintToString(mAlice.recorder.events) << " / "
        << testing::PrintToString(mBob.recorder.events) << mLab.Process().LogTail();
    // Either side may connect first. Both recorders then rest on "connected" until someone hangs
    // up, so the order of these two waits does not matter.
    ASSERT_TRUE(await(mAlice.recorder, "connected")) << mLab.Process().LogTail();
    EXPECT_EQ(mBob.recorder.events, (Events{"new server", "offer", "connected"}));
    EXPECT_EQ(mAlice.recorder.events,
              (Events{"new client", "provisional 180", "answer", "connected"}));

    // The BYE follows the record-routed path back through the proxy.
    mAlice.recorder.client->end();
    ASSERT_TRUE(await(mBob.recorder, "remote bye")) << mLab.Process().LogTail();
    EXPECT_EQ(mAlice.recorder.events.back(), "ended otherwise") << "alice hung up herself";
}

}  // namespace

namespace {

// baresip registered as bob with the lab's kamailio (recipe: headless, auto-answer, ALSA's null
// device), called by our agent as alice through the proxy.
class LabBaresipCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        mAgent = uatest::MakeLoopbackAgent();
        mAgent->GetDum().setInviteSessionHandler(&mRecorder);
        mAgent->Run();
    }

    // Starts baresip as bob, with `extra` arguments (a command to run, a time to quit).
    void startBaresip(const std::vector<std::string>& extra) {
        const std::uint16_t sipPort = testsupport::FreeLoopbackPortPair();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before baresip starts. The same goes for the two below.
        std::ofstream(mDir.Path() / "config")
            << "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" << sipPort
            << "\nnet_interface\t\t127.0.0.1\naudio_player\t\talsa,null\naudio_alert\t\talsa,null\n"
               "audio_source\t\talsa,null\nrtp_ports\t\t31000-31100\n"
               "module_path\t\t/usr/lib/baresip/modules\nmodule\t\t\tg711.so\n"
               "module\t\t\talsa.so\nmodule_app\t\taccount.so\nmodule_app\t\tmenu.so\n";
        // Automatic answering lets baresip take the call with nobody at its menu.
        std::ofstream(mDir.Path() / "accounts")
            << "<sip:bob@" << mLab.Domain() << ";transport=tcp>;auth_user=bob;auth_pass=bob-secret;"
            << "outbound=\"sip:127.0.0.1:" << mLab.TcpPort()
            << ";transport=tcp\";regint=300;answermode=auto\n";
        // Creates an empty file, so the address book exists but has no entries.
        std::ofstream(mDir.Path() / "contacts");
        std::vector<std::string> argv = {"baresip", "-f", mDir.Path().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        mBaresip = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = argv, .workingDirectory = mDir.Path(), .logFile = mDir.Path() / "baresip.log"});
        // Asks the registrar itself, since bob can be called only once his binding is there. A
        // failing ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !mLab.Bindings("bob").empty(); }, 15s))
            << mBaresip->LogTail() << mLab.Process().LogTail();
    }

    // Our agent as alice, registered over a flow that takes her incoming calls.
    std::shared_ptr<sip::UserProfile> alice() {
        // Sets only the sender and the route, which is enough to place a call. The test that
        // registers adds the credential, instance and outbound settings itself.
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@" + mLab.Domain()));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(mLab.TcpPort()) + ";transport=tcp"));
        return profile;
    }

    void TearDown() override { mAgent.reset(); }

    bool await(const std::string& last) {
        return mGui.RunUntil(
            [&] { return !mRecorder.events.empty() && mRecorder.events.back() == last; }, 20s);
    }

    testsupport::TempDir mDir;
    testsupport::KamailioServer mLab;
    // Declared after mDir and mLab, so the process object goes before the directory with its
    // configuration and log, and before the server.
    std::unique_ptr<testsupport::ChildProcess> mBaresip;
    testsupport::VirtualEventLoop mGui;
    CallRecorder mRecorder;
    std::unique_ptr<mdl::UserAgentStack> mAgent;
};

TEST_F(LabBaresipCallTest, AliceCallsBaresipThroughTheProxyAndHangsUp) {
    startBaresip({});
    sip::DialogUsageManager::InviteSessionOptions options;
    options.target = sip::NameAddr("sip:bob@" + mLab.Domain());
    options.userProfile = alice();
    options.offer = OwnSdp();
    mAgent->GetDum().send(mAgent->GetDum().makeInviteSession(std::move(options)));
    ASSERT_TRUE(await("connected")) << testing::PrintToString(mRecorder.events)
                                    << mBaresip->LogTail() << mLab.Process().LogTail();
    EXPECT_EQ(mRecorder.events.front(), "new client");
    // Only the first and the last two entries are checked, leaving the provisional responses
    // between them open. With "connected" at the end, end() - 2 is the entry just before it.
    EXPECT_EQ(*(mRecorder.events.end() - 2), "answer");

    // The log shows that baresip also considers the call set up, so the hang-up below does not
    // overtake its establishment.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return mBaresip->LogTail().find("Call established: sip:alice@") != std::string::npos;
        },
        10s))
        << mBaresip->LogTail();

    // Signalling only: baresip may already end the call itself when its RTP meets a closed
    // port, so the test only asks that the hang-up is clean on this side.
    mRecorder.client->end();
    // The session may be gone by the time this runs, so isValid() has to be tested before the
    // handle is dereferenced. Either outcome counts as ended.
    ASSERT_TRUE(mGui.RunUntil(
        [&] { return !mRecorder.client.isValid() || mRecorder.client->isTerminated(); }, 20s));
}

TEST_F(LabBaresipCallTest, BaresipCallsAliceOverHerRegisteredFlowAndHangsUp) {
    auto profile = alice();
    profile->setDigestCredential(
        mLab.Realm(), "alice",
        sip::DigestCalculator::hashHex(sip::DigestCalculator::Algorithm::Md5,
                                       "alice:" + mLab.Realm() + ":alice-secret"),
        true);
    profile->setInstanceId("<urn:uuid:00000000-0000-4000-8000-00000000a11c>");
    profile->setClientOutboundEnabled(true);
    profile->setRegId(1);
    // Installed before registering, so that it is in place when the first call arrives over the
    // new flow.
    mAgent->GetDum().setAppDialogSetFactory(std::make_unique<OwnProfileFactory>(profile));
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = profile->getDefaultFrom();
    options.userProfile = profile;
    mAgent->GetDum().send(mAgent->GetDum().makeRegistration(std::move(options)));
    // The flow has to stand before baresip starts, because baresip dials straight away and the
    // proxy must find alice's binding.
    ASSERT_TRUE(mGui.RunUntil([&] { return profile->getClientOutboundFlowTuple() != 0; }, 20s))
        << mLab.Process().LogTail();

    // baresip dials at once and hangs up when it quits, 4 s later.
    startBaresip({"-e", "/dial sip:alice@" + mLab.Domain(), "-t", "4"});
    // This wait has to see "connected" while it is still the newest entry, before the quit of
    // baresip adds "remote bye".
    ASSERT_TRUE(await("connected")) << testing::PrintToString(mRecorder.events)
                                    << mBaresip->LogTail() << mLab.Process().LogTail();
    EXPECT_EQ(mRecorder.events, (Events{"new server", "offer", "connected"}));
    ASSERT_TRUE(await("remote bye"))
        << testing::PrintToString(mRecorder.events) << mBaresip->LogTail();
}

}  // namespace
