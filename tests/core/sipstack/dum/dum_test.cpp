#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopbacktransport.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/appdialogsetfactory.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientoutofdialogreq.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/dumshutdownhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/mergedrequestdetector.h"
#include "sipstack/dum/outofdialoghandler.h"
#include "sipstack/dum/serveroutofdialogreq.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"
#include "support/wrongthread.h"
#include "testmessages.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using sipstacktest::LoopbackTransport;

constexpr FlowKey kFlow = 3;

struct RequestText {
    std::string method = "OPTIONS";
    std::string branch = "z9hG4bKa";
    std::string toTag;
    std::string extraHeaders;
    std::string body;
    std::string uri = "sip:me@client.invalid";
    std::string cseq = "1";
};

std::string Request(const RequestText& r) {
    return r.method + " " + r.uri +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/TCP peer.example.com;branch=" +
           r.branch +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:peer@example.com>;tag=pt\r\n"
           "To: <sip:me@example.com>" +
           (r.toTag.empty() ? "" : ";tag=" + r.toTag) +
           "\r\n"
           "Call-ID: in-1\r\n"
           "CSeq: " +
           r.cseq + " " + r.method + "\r\n" + r.extraHeaders +
           "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
}

// A response to a request this agent sent, as the server would write it.
std::string ServerResponseTo(const SipMessage& request, int code, const std::string& extra = "") {
    std::string via;
    request.header(h_Vias).front().encode(via);
    return "SIP/2.0 " + std::to_string(code) + " Reason\r\nVia: " + via + "\r\n" +
           "From: " + request.header(h_From).toString() + "\r\n" +
           "To: " + request.header(h_To).toString() + ";tag=srv\r\n" +
           "Call-ID: " + request.header(h_CallId).value() + "\r\n" +
           "CSeq: " + std::to_string(request.header(h_CSeq).sequence()) + " " +
           request.methodStr() + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

int StatusOf(const SipMessage& response) { return response.header(h_StatusLine).statusCode(); }

// Records what the usage manager reports; answers received requests as told.
class RecordingHandler : public OutOfDialogHandler {
public:
    enum class Answer { Options, Accept, Later, Throw };

    void onSuccess(ClientOutOfDialogReqHandle h, const SipMessage& response) override {
        EXPECT_TRUE(h.isValid()) << "the handle is valid during the callback";
        successes.push_back(StatusOf(response));
        clientHandle = h;
    }
    void onFailure(ClientOutOfDialogReqHandle h, const SipMessage& response) override {
        EXPECT_TRUE(h.isValid());
        failures.push_back(StatusOf(response));
        clientHandle = h;
    }
    void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) override {
        received.push_back(request.methodStr());
        serverHandle = h;
        profileSeen = h->getAppDialogSet()->getUserProfile();
        if (answer == Answer::Options) {
            h->send(h->answerOptions());
        } else if (answer == Answer::Accept) {
            h->send(h->accept(200));
        } else if (answer == Answer::Throw) {
            throw std::runtime_error("application failure");
        }
    }

    Answer answer = Answer::Options;
    std::vector<int> successes;
    std::vector<int> failures;
    std::vector<std::string> received;
    ClientOutOfDialogReqHandle clientHandle;
    ServerOutOfDialogReqHandle serverHandle;
    std::shared_ptr<UserProfile> profileSeen;
};

class RecordingShutdown : public DumShutdownHandler {
public:
    void onDumCanBeDeleted() override { ++calls; }
    int calls = 0;
};

class DumTest : public ::testing::Test {
protected:
    DumTest() {
        profile->setDefaultFrom(NameAddr("<sip:me@example.com>"));
        profile->setUserAgent("Dialcraft-test");
        profile->addSupportedOptionTag(MakeToken("timer"));
        profile->addAllowedEvent(MakeToken("refer"));
        profile->addAllowedEvent(MakeToken("presence"));
        profile->addAllowedEvent(MakeToken("refer"));
        profile->addAllowedMethod(MESSAGE);
        profile->addSupportedMimeType(MESSAGE, Mime("text", "plain"));
        profile->setDigestCredential("example.com", "me", "secret");
        dum.setMasterProfile(profile);
        dum.addOutOfDialogHandler(OPTIONS, &handler);
        dum.addOutOfDialogHandler(MESSAGE, &handler);
    }

    void pump() {
        while (dum.process()) {
        }
        loop.RunPending();
    }
    void receive(const std::string& text) {
        controller.receive(SipMessage::make(text), kFlow);
        pump();
    }
    // Makes and sends an out-of-dialog request; returns it as it went out.
    std::unique_ptr<SipMessage> sendOptions(std::unique_ptr<AppDialogSet> app = nullptr) {
        DialogUsageManager::OutOfDialogRequestOptions options;
        options.target = NameAddr("<sip:server@example.com>");
        options.method = OPTIONS;
        options.appDialogSet = std::move(app);
        dum.send(dum.makeOutOfDialogRequest(std::move(options)));
        return transport.take().parsed();
    }

    testsupport::VirtualEventLoop loop;
    LoopbackTransport transport;
    std::shared_ptr<MasterProfile> profile = std::make_shared<MasterProfile>();
    DialogUsageManager dum{controller};
    TransactionController controller{transport, dum};
    RecordingHandler handler;
};

// ---- requests received ---------------------------------------------------------------

TEST_F(DumTest, OptionsIsAnsweredWithTheCapabilitiesAndItsUsageEnds) {
    receive(Request({}));
    auto ok = transport.take().parsed();
    EXPECT_EQ(StatusOf(*ok), 200);
    EXPECT_FALSE(ok->header(h_To).param(p_tag).empty());
    std::vector<std::string> allowed;
    for (const Token& t : ok->header(h_Allows)) {
        allowed.push_back(t.value());
    }
    EXPECT_EQ(allowed,
              (std::vector<std::string>{"ACK", "BYE", "CANCEL", "INVITE", "MESSAGE", "OPTIONS"}));
    ASSERT_EQ(ok->header(h_Accepts).size(), 1u);
    EXPECT_EQ(ok->header(h_Accepts).front(), Mime("application", "sdp"));
    EXPECT_EQ(ok->header(h_Supporteds).front().value(), "timer");
    std::vector<std::string> events;
    for (const Token& t : ok->header(h_AllowEvents)) {
        events.push_back(t.value());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"refer", "presence"}));
    EXPECT_EQ(handler.profileSeen, profile) << "the default profile choice is the master profile";
    EXPECT_FALSE(handler.serverHandle.isValid());
    EXPECT_THROW(handler.serverHandle->accept(), HandleException);
}

TEST_F(DumTest, AnAnswerGivenLaterEndsTheUsageAfterwards) {
    handler.answer = RecordingHandler::Answer::Later;
    receive(Request({}));
    EXPECT_TRUE(transport.sent.empty());
    ASSERT_TRUE(handler.serverHandle.isValid());
    ServerOutOfDialogReq& usage = *handler.serverHandle;
    AppDialogSetHandle set = usage.getAppDialogSet();
    usage.send(usage.accept(202));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 202);
    loop.RunPending();
    EXPECT_FALSE(handler.serverHandle.isValid());
    EXPECT_FALSE(set.isValid()) << "the dialog set goes with its last usage";
}

struct RejectionCase {
    const char* name;
    RequestText request;
    int code;
    const char* header;  // the header the rejection must carry
    const char* value;   // its first value
};

class RejectionTest : public DumTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(RejectionTest, TheCoreAnswersWithoutAUsage) {
    const RejectionCase& c = GetParam();
    receive(Request(c.request));
    auto response = transport.take().parsed();
    EXPECT_EQ(StatusOf(*response), c.code);
    EXPECT_FALSE(response->header(h_To).param(p_tag).empty());
    if (*c.header != '\0') {
        ExtensionHeader header(c.header);
        ASSERT_FALSE(response->header(header).empty()) << c.header;
        EXPECT_EQ(response->header(header).front().value(), c.value);
    }
    EXPECT_TRUE(handler.received.empty());
    EXPECT_TRUE(transport.sent.empty());
}

RequestText With(RequestText r, void (*change)(RequestText&)) {
    change(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectionTest,
    ::testing::Values(
        RejectionCase{"method_not_allowed", With({}, [](RequestText& r) { r.method = "PUBLISH"; }),
                      405, "Allow", "ACK"},
        RejectionCase{"allowed_but_no_handler", With({}, [](RequestText& r) { r.method = "BYE"; }),
                      405, "Allow", "ACK"},
        RejectionCase{"body_not_accepted",
                      With({},
                           [](RequestText& r) {
                               r.method = "MESSAGE";
                               r.extraHeaders = "Content-Type: text/html\r\n";
                               r.body = "<b>hi</b>";
                           }),
                      415, "Accept", "text/plain"},
        RejectionCase{"body_without_type",
                      With({},
                           [](RequestText& r) {
                               r.method = "MESSAGE";
                               r.body = "hi";
                           }),
                      415, "Accept", "text/plain"},
        RejectionCase{"unknown_extension_required",
                      With({}, [](RequestText& r) { r.extraHeaders = "Require: foo, timer\r\n"; }),
                      420, "Unsupported", "foo"},
        RejectionCase{"unknown_uri_scheme",
                      With({}, [](RequestText& r) { r.uri = "mailto:me@example.com"; }), 416, "",
                      ""},
        RejectionCase{"unknown_dialog", With({}, [](RequestText& r) { r.toTag = "gone"; }), 481, "",
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DumTest, AHandlerThatThrowsLeavesA500AndTheManagerGoesOn) {
    handler.answer = RecordingHandler::Answer::Throw;
    receive(Request({}));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 500);
    EXPECT_FALSE(handler.serverHandle.isValid());
    handler.answer = RecordingHandler::Answer::Options;
    RequestText next;
    next.branch = "z9hG4bKnext";
    next.cseq = "2";
    receive(Request(next));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 200);
}

TEST_F(DumTest, AnEndedDialogSetIgnoresTheLateAnswer) {
    auto app = std::make_unique<AppDialogSet>(dum);
    AppDialogSetHandle set = app->getHandle();
    auto options = sendOptions(std::move(app));
    set->end();
    loop.RunPending();
    EXPECT_FALSE(set.isValid());
    EXPECT_THROW(set->end(), HandleException);
    receive(ServerResponseTo(*options, 200));
    EXPECT_TRUE(handler.successes.empty());
    EXPECT_TRUE(handler.failures.empty());
}

TEST_F(DumTest, AnAcceptedBodyReachesTheHandler) {
    handler.answer = RecordingHandler::Answer::Accept;
    RequestText message;
    message.method = "MESSAGE";
    message.extraHeaders = "Content-Type: text/plain\r\n";
    message.body = "hello";
    receive(Request(message));
    EXPECT_EQ(handler.received, std::vector<std::string>{"MESSAGE"});
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 200);
}

TEST_F(DumTest, AMergedRequestIs482UntilItsKeyExpires) {
    receive(Request({}));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 200);
    RequestText copy;
    copy.branch = "z9hG4bKother";
    receive(Request(copy));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 482);
    // Kept 64*T1 at least, and let go by a sweep at most one sweep period later.
    loop.AdvanceBy(31900ms);
    copy.branch = "z9hG4bKlate";
    receive(Request(copy));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 482);
    loop.AdvanceBy(4100ms);
    copy.branch = "z9hG4bKthird";
    receive(Request(copy));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 200);
}

// Requests coming one after another share one timer for their keys, which runs only while keys
// are kept; each key still lasts 64*T1 at least and one sweep period (4 s) at most beyond.
TEST_F(DumTest, MergeKeysOfRequestsInARowShareOneTimer) {
    const std::size_t timersBefore = loop.ActiveTimers();
    MergedRequestDetector detector;
    std::vector<std::unique_ptr<SipMessage>> requests;
    for (int i = 0; i < 10; ++i) {
        RequestText request;
        request.cseq = std::to_string(i + 1);
        requests.push_back(SipMessage::make(Request(request)));
        EXPECT_FALSE(detector.isMerged(*requests.back(), false));
        loop.AdvanceBy(500ms);
    }
    EXPECT_EQ(loop.ActiveTimers(), timersBefore + 1);
    // The first came 31.9 s ago, the last 27.4 s ago.
    loop.AdvanceBy(26900ms);
    for (const auto& request : requests) {
        EXPECT_TRUE(detector.isMerged(*request, false)) << request->header(h_CSeq).sequence();
    }
    // The last came 36 s ago.
    loop.AdvanceBy(8600ms);
    EXPECT_EQ(loop.ActiveTimers(), timersBefore);
    for (const auto& request : requests) {
        EXPECT_FALSE(detector.isMerged(*request, false)) << request->header(h_CSeq).sequence();
    }
}

TEST_F(DumTest, MergeDetectionMayTellCopiesForOtherContactsApart) {
    profile->setCheckReqUriInMergeDetectionEnabled(true);
    receive(Request({}));
    transport.take();
    RequestText copy;
    copy.branch = "z9hG4bKother";
    copy.uri = "sip:me@other-contact.invalid";
    receive(Request(copy));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 200);
    copy.branch = "z9hG4bKthird";
    receive(Request(copy));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 482);
}

class ProfileChoosingSet : public AppDialogSet {
public:
    ProfileChoosingSet(DialogUsageManager& dum, std::shared_ptr<UserProfile> chosen)
        : AppDialogSet(dum), mChosen(std::move(chosen)) {}
    std::shared_ptr<UserProfile> selectUASUserProfile(const SipMessage&) override {
        return mChosen;
    }

private:
    std::shared_ptr<UserProfile> mChosen;
};

class ProfileChoosingFactory : public AppDialogSetFactory {
public:
    explicit ProfileChoosingFactory(std::shared_ptr<UserProfile> chosen)
        : mChosen(std::move(chosen)) {}
    std::unique_ptr<AppDialogSet> createAppDialogSet(DialogUsageManager& dum,
                                                     const SipMessage& request) override {
        methods.push_back(request.methodStr());
        return std::make_unique<ProfileChoosingSet>(dum, mChosen);
    }
    std::vector<std::string> methods;

private:
    std::shared_ptr<UserProfile> mChosen;
};

TEST_F(DumTest, TheApplicationsFactoryMakesTheSetAndChoosesItsProfile) {
    auto account = std::make_shared<UserProfile>();
    auto factory = std::make_unique<ProfileChoosingFactory>(account);
    ProfileChoosingFactory& seen = *factory;
    dum.setAppDialogSetFactory(std::move(factory));
    receive(Request({}));
    EXPECT_EQ(seen.methods, std::vector<std::string>{"OPTIONS"});
    EXPECT_EQ(handler.profileSeen, account);
}

// The manager's own entry points run on its loop's thread, another thread's call dies; the forced
// shutdown at exit hands the manager to the thread that processes what is left.
TEST_F(DumTest, EntryPointsRunOnTheManagersThreadUntilTheForcedShutdownHandsItOver) {
    EXPECT_WRONG_THREAD_DEATH(dum.process(), "DialogUsageManager::process");
    EXPECT_WRONG_THREAD_DEATH(sendOptions(), "DialogUsageManager::makeOutOfDialogRequest");
    RecordingShutdown shutdown;
    dum.forceShutdown(&shutdown);
    EXPECT_EQ(shutdown.calls, 1);
    bool processed = true;
    std::thread([&] { processed = dum.process(); }).join();
    EXPECT_FALSE(processed);
}

// ---- requests sent -------------------------------------------------------------------

TEST_F(DumTest, AnOutOfDialogRequestCarriesTheProfileAndEndsWithItsAnswer) {
    auto app = std::make_unique<AppDialogSet>(dum);
    AppDialogSetHandle set = app->getHandle();
    auto options = sendOptions(std::move(app));
    EXPECT_EQ(options->header(h_RequestLine).uri().toString(), "sip:server@example.com");
    EXPECT_FALSE(options->header(h_From).param(p_tag).empty());
    EXPECT_EQ(options->header(h_From).uri().getAor(), "me@example.com");
    EXPECT_FALSE(options->header(h_CallId).value().empty());
    EXPECT_EQ(options->header(h_CSeq).sequence(), 1u);
    EXPECT_EQ(options->header(h_UserAgent).value(), "Dialcraft-test");
    EXPECT_EQ(options->header(h_Contacts).front().uri().toString(), "sip:me@client.invalid:5060");
    EXPECT_EQ(options->header(h_Supporteds).front().value(), "timer");
    EXPECT_EQ(set->getDialogSetId().getLocalTag(), options->header(h_From).param(p_tag));
    receive(ServerResponseTo(*options, 200));
    EXPECT_EQ(handler.successes, std::vector<int>{200});
    EXPECT_FALSE(handler.clientHandle.isValid());
    EXPECT_FALSE(set.isValid());
}

TEST_F(DumTest, TheOutboundProxyAndTheRegisteredFlowCarryTheRequest) {
    profile->setOutboundProxy(Uri("sip:proxy.example.com;transport=tls"));
    profile->setClientOutboundEnabled(true);
    profile->setClientOutboundFlowTuple(42);
    DialogUsageManager::OutOfDialogRequestOptions options;
    options.target = NameAddr("<sip:server@example.com>");
    dum.send(dum.makeOutOfDialogRequest(std::move(options)));
    auto sent = transport.take();
    EXPECT_EQ(sent.target.destination.host(), "proxy.example.com");
    EXPECT_EQ(sent.target.flow, 42u);
}

TEST_F(DumTest, AChallengedRequestIsSentAgainWithCredentialsThenSucceeds) {
    auto first = sendOptions();
    receive(ServerResponseTo(
        *first, 407,
        "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", qop=\"auth\"\r\n"));
    auto second = transport.take().parsed();
    EXPECT_EQ(second->header(h_CSeq).sequence(), 2u);
    EXPECT_NE(second->header(h_Vias).front().param(p_branch),
              first->header(h_Vias).front().param(p_branch));
    EXPECT_EQ(second->header(h_ProxyAuthorizations).front().param(p_nonce), "n1");
    receive(ServerResponseTo(
        *second, 401,
        "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n2\", qop=\"auth\"\r\n"));
    auto third = transport.take().parsed();
    EXPECT_EQ(third->header(h_CSeq).sequence(), 3u);
    EXPECT_EQ(third->header(h_ProxyAuthorizations).front().param(p_nc), "00000002");
    EXPECT_EQ(third->header(h_Authorizations).front().param(p_nonce), "n2");
    receive(ServerResponseTo(*third, 200));
    EXPECT_EQ(handler.successes, std::vector<int>{200});
    EXPECT_TRUE(handler.failures.empty());
}

struct ChallengeCase {
    const char* name;
    const char* secondChallenge;
    std::vector<int> failures;  // reported after the second challenge
};

class SecondChallengeTest : public DumTest, public ::testing::WithParamInterface<ChallengeCase> {};

TEST_P(SecondChallengeTest, IsAnsweredOnlyWhenTheNonceWasStale) {
    const ChallengeCase& c = GetParam();
    auto first = sendOptions();
    receive(ServerResponseTo(*first, 401,
                             "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\"\r\n"));
    auto second = transport.take().parsed();
    receive(ServerResponseTo(
        *second, 401, std::string("WWW-Authenticate: Digest ") + c.secondChallenge + "\r\n"));
    EXPECT_EQ(handler.failures, c.failures);
    EXPECT_EQ(transport.sent.size(), c.failures.empty() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondChallengeTest,
    ::testing::Values(
        ChallengeCase{"wrong_credential", "realm=\"example.com\", nonce=\"n2\"", {401}},
        ChallengeCase{"stale_nonce", "realm=\"example.com\", nonce=\"n2\", stale=true", {}},
        ChallengeCase{"unknown_realm", "realm=\"other\", nonce=\"n2\"", {401}}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps a challenged REGISTER on the connection its challenge came over, as an application's
// own manager may.
class FlowPinningAuthManager : public ClientAuthManager {
public:
    bool handle(UserProfile& profile, SipMessage& request, const SipMessage& response,
                FlowKey receivedOn) override {
        const bool again = ClientAuthManager::handle(profile, request, response, receivedOn);
        if (again && request.method() == REGISTER) {
            profile.setClientOutboundFlowTuple(receivedOn);
        }
        return again;
    }
};

TEST_F(DumTest, AnApplicationsAuthManagerSeesTheFlowOfTheChallenge) {
    dum.setClientAuthManager(std::make_unique<FlowPinningAuthManager>());
    profile->setClientOutboundEnabled(true);
    DialogUsageManager::OutOfDialogRequestOptions options;
    options.target = NameAddr("<sip:example.com>");
    options.method = REGISTER;
    dum.send(dum.makeOutOfDialogRequest(std::move(options)));
    auto first = transport.take();
    EXPECT_EQ(first.target.flow, 0u);
    controller.receive(SipMessage::make(ServerResponseTo(
                           *first.parsed(), 401,
                           "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n\"\r\n")),
                       kFlow);
    pump();
    auto second = transport.take();
    EXPECT_EQ(second.target.flow, kFlow);
    EXPECT_TRUE(second.parsed()->exists(h_Authorizations));
}

TEST_F(DumTest, AnUnansweredRequestFailsWith408) {
    sendOptions();
    loop.AdvanceBy(32s);
    pump();
    EXPECT_EQ(handler.failures, std::vector<int>{408});
}

TEST_F(DumTest, SendRefusesARequestItDidNotMake) {
    auto foreign = SipMessage::make(Request({}));
    EXPECT_THROW(dum.send(std::shared_ptr<SipMessage>(std::move(foreign))), BaseException);
}

// ---- queue and shutdown --------------------------------------------------------------

// One wake-up while the owner has not drained the queue, however many messages come.
TEST_F(DumTest, QueuingWakesTheOwnerOnceAndProcessHandlesOneMessageAtATime) {
    int wakeups = 0;
    dum.setWakeup([&] { ++wakeups; });
    controller.receive(SipMessage::make(Request({})), kFlow);
    RequestText other;
    other.branch = "z9hG4bKb";
    other.cseq = "2";
    controller.receive(SipMessage::make(Request(other)), kFlow);
    EXPECT_EQ(wakeups, 1);
    EXPECT_TRUE(dum.process());
    EXPECT_EQ(handler.received.size(), 1u);
    EXPECT_TRUE(dum.process());
    EXPECT_FALSE(dum.process());
    // Drained, the next message wakes the owner again.
    other.branch = "z9hG4bKc";
    other.cseq = "3";
    controller.receive(SipMessage::make(Request(other)), kFlow);
    EXPECT_EQ(wakeups, 2);
}

// What a handler leaves for later runs a step per call of process(), in the order it was left
// and before the messages queued behind; a step that throws is dropped and the rest go on.
TEST_F(DumTest, StepsLeftForLaterRunOneACallBeforeTheMessagesBehind) {
    controller.receive(SipMessage::make(Request({})), kFlow);
    RequestText other;
    other.branch = "z9hG4bKb";
    other.cseq = "2";
    controller.receive(SipMessage::make(Request(other)), kFlow);
    ASSERT_TRUE(dum.process());
    std::vector<std::string> steps;
    int left = 2;
    dum.deferStep([&] {
        steps.push_back("long");
        return --left > 0;
    });
    dum.deferStep([&]() -> bool {
        steps.push_back("faulty");
        throw std::runtime_error("step fault");
    });
    dum.deferStep([&] {
        steps.push_back("short");
        return false;
    });
    for (int call = 0; call < 4; ++call) ASSERT_TRUE(dum.process());
    EXPECT_EQ(steps, (std::vector<std::string>{"long", "long", "faulty", "short"}));
    EXPECT_EQ(handler.received.size(), 1u) << "the second request waits behind the steps";
    EXPECT_TRUE(dum.process());
    EXPECT_EQ(handler.received.size(), 2u);
    EXPECT_FALSE(dum.process());
}

// A usage manager whose queue holds two received requests.
class DumQueueTest : public ::testing::Test {
protected:
    DumQueueTest() {
        dum.getMasterProfile()->setDefaultFrom(NameAddr("<sip:me@example.com>"));
        dum.addOutOfDialogHandler(OPTIONS, &handler);
    }

    testsupport::VirtualEventLoop loop;
    LoopbackTransport transport;
    DialogUsageManager dum{controller, 2};
    TransactionController controller{transport, dum};
    RecordingHandler handler;
};

// A full queue answers a further request 503 at once; a response to our own request and a
// closed flow still queue, so no usage waits for an answer that was thrown away.
TEST_F(DumQueueTest, AFullQueueAnswersRequests503AndKeepsResponses) {
    DialogUsageManager::OutOfDialogRequestOptions options;
    options.target = NameAddr("<sip:server@example.com>");
    options.method = OPTIONS;
    dum.send(dum.makeOutOfDialogRequest(std::move(options)));
    auto ours = transport.take().parsed();

    for (int i = 1; i <= 3; ++i) {
        RequestText request;
        request.branch = "z9hG4bKq" + std::to_string(i);
        request.cseq = std::to_string(i);
        controller.receive(SipMessage::make(Request(request)), kFlow);
    }
    ASSERT_EQ(transport.sent.size(), 1u) << "answered before anything was processed";
    auto refused = transport.take().parsed();
    EXPECT_EQ(StatusOf(*refused), 503);
    EXPECT_EQ(refused->header(h_CSeq).sequence(), 3u);
    EXPECT_TRUE(refused->exists(h_RetryAfter));

    controller.receive(SipMessage::make(ServerResponseTo(*ours, 200)), kFlow);
    while (dum.process()) {
    }
    EXPECT_EQ(handler.received.size(), 2u);
    EXPECT_EQ(handler.successes, std::vector<int>{200});
}

TEST_F(DumTest, ConnectionListenersHearOfClosedFlowsUntilTheyUnregister) {
    std::vector<FlowKey> first;
    std::vector<FlowKey> second;
    const int registration =
        dum.registerForConnectionTermination([&](FlowKey f) { first.push_back(f); });
    dum.registerForConnectionTermination([&](FlowKey f) { second.push_back(f); });
    controller.onConnectionTerminated(5);
    pump();
    dum.unRegisterForConnectionTermination(registration);
    controller.onConnectionTerminated(6);
    pump();
    EXPECT_EQ(first, std::vector<FlowKey>{5});
    EXPECT_EQ(second, (std::vector<FlowKey>{5, 6}));
}

TEST_F(DumTest, AClosedFlowFailsTheRequestSentOverIt) {
    profile->setClientOutboundEnabled(true);
    profile->setClientOutboundFlowTuple(kFlow);
    sendOptions();
    controller.onConnectionTerminated(kFlow);
    pump();
    EXPECT_EQ(handler.failures, std::vector<int>{503});
}

TEST_F(DumTest, ShutdownEndsPendingUsagesThenReports) {
    handler.answer = RecordingHandler::Answer::Later;
    receive(Request({}));
    sendOptions();
    RecordingShutdown done;
    dum.shutdown(&done);
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 500) << "the unanswered request is answered";
    pump();
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(handler.serverHandle.isValid());
    RequestText late;
    late.branch = "z9hG4bKlate";
    late.cseq = "9";
    receive(Request(late));
    EXPECT_EQ(StatusOf(*transport.take().parsed()), 503);
}

TEST_F(DumTest, ForceShutdownDropsEverythingAtOnceWithoutSending) {
    handler.answer = RecordingHandler::Answer::Later;
    receive(Request({}));
    auto options = sendOptions();
    RecordingShutdown done;
    dum.forceShutdown(&done);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(handler.serverHandle.isValid());
    EXPECT_TRUE(transport.sent.empty());
    receive(ServerResponseTo(*options, 200));
    EXPECT_TRUE(handler.successes.empty());
}

}  // namespace
}  // namespace sip

namespace sip {
namespace {

// Every RFC 4475 torture message that parses is fed through the transaction layer and the
// usage manager: each is answered or dropped, and nothing crashes.
TEST_F(DumTest, TortureMessagesAreAnsweredOrDroppedSafely) {
    handler.answer = RecordingHandler::Answer::Accept;
    std::size_t fed = 0;
    for (auto& message : sipstacktest::ParsableTortureMessages()) {
        controller.receive(std::move(message), kFlow);
        pump();
        ++fed;
    }
    EXPECT_GT(fed, 20u);
    for (const auto& sent : transport.sent) {
        EXPECT_TRUE(sent.parsed()->isResponse());
    }
}

}  // namespace
}  // namespace sip
