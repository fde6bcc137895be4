// A headless sign-in end to end: the engine and a user account against the lab server
// (configuration and tickets over HTTPS) and the lab registrar, kamailio, over TLS. Signs in,
// registers with the provisioned HA1, and signs out with an un-REGISTER; the account events
// are checked in order. The network monitor is scripted to report the loopback network.
#include "signinfixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/iringingadmission.h"
#include "engine/core/ringinggate.h"
#include "engine/http/httprequest.h"
#include "support/wrongthread.h"

namespace {

using namespace std::chrono_literals;
using signin::Events;
using signin::SignInTest;

// The account's messaging service: takes every page with 200 and keeps what it was sent.
class PageRecorder final : public mdl::ISipImManager {
public:
    void OnMessageDelivered(const sip::NameAddr&, const sip::SipMessage&) override {}
    void OnMessageFailed(const sip::NameAddr&, const sip::SipMessage&,
                         std::unique_ptr<sip::Contents>) override {}
    void OnIncomingMessage(Responder respond, const sip::SipMessage& request) override {
        pages.push_back(request.header(sip::h_From).uri().user() + ": " + request.getBody());
        respond(200);
    }
    std::vector<std::string> pages;
};

TEST_F(SignInTest, SignsInRegistersAndSignsOut) {
    registrar.SetLocation("lab-node-1");
    EXPECT_EQ(account->GetStateName(), "NotSignedIn");
    EXPECT_EQ(account->GetLastEvent()->type, mdl::UserAccountEvent::kIdle);

    ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    EXPECT_EQ(events, (Events{5, 7, 0, 2}));
    EXPECT_EQ(account->GetLocation(), L"lab-node-1");
    EXPECT_EQ(account->GetAor().uri().user(), "alice");
    const auto bindings = registrar.Bindings("alice");
    ASSERT_EQ(bindings.size(), 1u) << Log();
    EXPECT_NE(bindings.front().find("tinstance=" + orlisk::WideToNarrow(account->GetInstanceId())),
              std::string::npos)
        << bindings.front();
    EXPECT_TRUE(Await([&] { return registrar.SuccessfulRegistrations("alice", "tls") == 1; }));
    EXPECT_FALSE(settings->GetString(L"server/instance", L"").empty());

    ASSERT_TRUE(SignOutAndAwait()) << account->GetStateName();
    EXPECT_EQ(events, (Events{5, 7, 0, 2, 3, 4}));
    EXPECT_TRUE(registrar.Bindings("alice").empty()) << "un-REGISTERed";
}

TEST_F(SignInTest, ARefusedRegistrationIsRetriedAfterTenSeconds) {
    registrar.ArmRegisterFailure(403, "Bad user agent version");
    account->SignIn();
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "RegisterFailedTimerRunning"; }))
        << account->GetStateName() << "\n"
        << Log();
    EXPECT_EQ(events, (Events{5, 7, 0, 1}));
    loop.AdvanceBy(10s);
    ASSERT_TRUE(Await([&] {
        if (account->GetStateName() == "RegisterFailedTimerRunning") loop.AdvanceBy(10s);
        return account->IsSignedIn();
    })) << Log();
    EXPECT_EQ(events, (Events{5, 7, 0, 1, 0, 2})) << Log();
}

TEST_F(SignInTest, FlowFailedToARefreshStartsOverOnANewConnection) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    const auto firstFlow = account->GetUserProfile()->getClientOutboundFlowTuple();
    EXPECT_NE(firstFlow, 0u);
    events.clear();

    registrar.ArmRegisterFailure(430, "Flow Failed");
    account->GetRegistrationManager().RequestRefresh();
    ASSERT_NO_FATAL_FAILURE(ExpectStartedOverOnANewFlow(firstFlow));
    EXPECT_EQ(registrar.Bindings("alice").size(), 1u);
}

TEST_F(SignInTest, SuspendDropsTheRegistrationAndResumeSignsInAgainTenSecondsLater) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    events.clear();

    power->Suspend();
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "Suspended"; }))
        << account->GetStateName();
    EXPECT_EQ(events, Events{3});
    EXPECT_EQ(account->GetLastEvent()->details->leaveReason,
              static_cast<int>(mdl::SignOutReason::kConfigurationChange))
        << "no sign-out: the reason is still none";
    EXPECT_EQ(registrar.Bindings("alice").size(), 1u) << "dropped without an un-REGISTER";

    power->Resume();
    EXPECT_EQ(account->GetStateName(), "Resuming");
    loop.AdvanceBy(9s);
    EXPECT_EQ(account->GetStateName(), "Resuming");
    loop.AdvanceBy(1s);
    ASSERT_TRUE(Await([&] { return account->IsSignedIn(); })) << account->GetStateName() << "\n"
                                                              << Log();
    EXPECT_EQ(events, (Events{3, 5, 7, 0, 2}));
    EXPECT_TRUE(Await([&] { return registrar.SuccessfulRegistrations("alice", "tls") == 2; }));
    EXPECT_EQ(registrar.Bindings("alice").size(), 1u) << "the new flow's binding replaced it";
}

TEST_F(SignInTest, NetworkLossDropsTheRegistrationAndItsReturnSignsInAgain) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    const auto firstFlow = account->GetUserProfile()->getClientOutboundFlowTuple();
    events.clear();

    network->Report(mdl::network::ServerNameUnresolved);
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "NetworkDisconnected"; }))
        << account->GetStateName();
    EXPECT_EQ(events, (Events{12, 3}));
    EXPECT_EQ(account->GetUserProfile()->getClientOutboundFlowTuple(), 0u) << "flow forgotten";

    network->Report(mdl::network::NoRouteToServer);
    EXPECT_EQ(events, (Events{12, 3, 13})) << "each further loss is reported";

    network->Report(mdl::network::Connected);
    ASSERT_TRUE(Await([&] { return account->IsSignedIn(); })) << account->GetStateName() << "\n"
                                                              << Log();
    EXPECT_EQ(events, (Events{12, 3, 13, 5, 7, 0, 2}));
    EXPECT_NE(account->GetUserProfile()->getClientOutboundFlowTuple(), firstFlow);
    EXPECT_TRUE(Await([&] { return registrar.Bindings("alice").size() == 1; }));
}

TEST_F(SignInTest, TheEndOfTheSessionUnregistersAndReportsStoppedOnce) {
    int stopped = 0;
    auto onStopped = account->ConnectOnStopped([&] { ++stopped; });
    ASSERT_TRUE(SignInAndAwait()) << Log();
    events.clear();

    power->EndSession();
    ASSERT_TRUE(Await([&] { return stopped == 1; })) << account->GetStateName();
    EXPECT_EQ(account->GetStateName(), "Stopped");
    EXPECT_EQ(events, (Events{3, 4}));
    EXPECT_TRUE(registrar.Bindings("alice").empty()) << "un-REGISTERed";
    loop.AdvanceBy(1s);
    EXPECT_EQ(stopped, 1);
}

// A REST reply 403 with the server's Warning 702, from any service, signs the user out.
TEST_F(SignInTest, AnExpiredPasswordAnnouncedByAnyServiceSignsOut) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    events.clear();

    std::map<std::wstring, std::any> reply = {
        {L"responseCode", 403L},
        {L"headers", std::list<std::wstring>{L"Content-Type: text/plain",
                                             L"Warning: 702 lab \"password expired\""}}};
    mdl::NotificationCentre::Instance()->Post(
        std::make_shared<mdl::NotificationBase>(L"HTTP_REQUEST_COMPLETED_EVENT", reply));
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "Idle"; }))
        << account->GetStateName();
    EXPECT_EQ(events, (Events{3, 4}));
    ASSERT_TRUE(account->GetLastEvent()->details);
    EXPECT_EQ(account->GetLastEvent()->details->leaveReason,
              static_cast<int>(mdl::SignOutReason::kPasswordExpired));
    EXPECT_TRUE(registrar.Bindings("alice").empty()) << "un-REGISTERed";
}

// The device is activated with the user's password first; its record then stands for the
// server address and the credentials.
TEST_F(SignInTest, SignsInWithADeviceActivationRecord) {
    auto activation = engine->GetDeviceActivationManager();
    int reports = 0;
    boost::signals2::scoped_connection onActivated = activation->ConnectActivateStatus(
        [&](mdl::IDeviceActivationManager&, mdl::IDeviceActivationManager::Status status, long,
            long) { reports += status == mdl::IDeviceActivationManager::StatusCompleted; });
    activation->Activate(lab.BaseUrlW(), L"alice", account->GetInstanceId(), L"DIALCRAFT",
                         L"alice-secret", true);
    ASSERT_TRUE(Await([&] { return reports == 1; }));
    ASSERT_TRUE(activation->HasActivationInfo());
    settings->Seed(L"/server/device-activation-info",
                   mdl::SerializeDeviceActivationInfo(activation->GetActivationInfo()));
    settings->Seed(L"/server/user-pwd", L"");

    ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    EXPECT_EQ(events, (Events{5, 7, 0, 2}));
    EXPECT_EQ(account->GetAor().uri().user(), "alice");
}

// The registrar's minimum expiry is longer than the one asked for: the REGISTER is sent again
// with Min-Expires (RFC 3261 10.2.8) without the account seeing a failure, and the registration
// is refreshed by the granted expiry.
TEST_F(SignInTest, IntervalTooBriefIsAskedAgainWithMinExpires) {
    registrar.ArmIntervalTooBrief(7200s);
    ASSERT_TRUE(SignInAndSettle()) << account->GetStateName() << "\n" << Log();
    EXPECT_EQ(events, (Events{5, 7, 0, 2}));
    ASSERT_TRUE(Await([&] { return registrar.SuccessfulRegistrations("alice", "tls") == 1; }));

    int refreshes = 0;
    auto onRefresh = CountRegistrations(refreshes);
    loop.AdvanceBy(3600s);
    loop.RunUntil([] { return false; }, 1s);
    EXPECT_EQ(refreshes, 0) << "not refreshed by the 3600 s first asked for";
    loop.AdvanceBy(3300s);
    EXPECT_TRUE(Await([&] { return refreshes == 1; })) << "refreshed before 7200 s ran out";
    EXPECT_EQ(events, (Events{5, 7, 0, 2}));
}

// A registrar whose 200 lists no Contact still registers us: the refresh follows its Expires,
// and the un-REGISTER at sign-out names our Contact.
TEST_F(SignInTest, ARegistrarThatOmitsOurContactStillRegistersUs) {
    auto sipp = StartSippRegistrar(SIPP_SCENARIO_DIR "/register_no_contact_uas.xml");
    ASSERT_TRUE(SignInAndSettle()) << account->GetStateName();

    int refreshes = 0;
    auto onRefresh = CountRegistrations(refreshes);
    loop.AdvanceBy(60s);
    ASSERT_TRUE(Await([&] { return refreshes == 1; }));

    ASSERT_TRUE(SignOutAndAwait()) << account->GetStateName();
    EXPECT_EQ(events, (Events{5, 7, 0, 2, 3, 4}));
    EXPECT_EQ(sipp->Wait(20s), 0) << "the registrar saw the refresh and the un-REGISTER"
                                  << sipp->LogTail();
}

// A call to the registered contact reaches the user agent's call handlers with the account's
// instance in its request URI; refusing it answers 486.
TEST_F(SignInTest, ACallToTheRegisteredContactReachesTheSessionFactory) {
    auto sipp = StartSippRegistrar(SIPP_SCENARIO_DIR "/register_then_invite_rejected_uas.xml");
    std::shared_ptr<mdl::Session> incoming;
    std::string instance;
    boost::signals2::scoped_connection onSession =
        engine->GetUserAgent()->GetSessionFactory().ConnectNewSession(
            [&](const sip::SipMessage& invite, std::shared_ptr<mdl::Session> session) {
                const sip::Uri& uri = invite.header(sip::h_RequestLine).uri();
                instance = uri.exists(mdl::p_tinstance) ? uri.param(mdl::p_tinstance) : "";
                incoming = std::move(session);
            });
    account->SignIn();
    ASSERT_TRUE(Await([&] { return incoming != nullptr; })) << account->GetStateName();
    EXPECT_EQ(instance, orlisk::WideToNarrow(account->GetInstanceId()));
    EXPECT_EQ(engine->FindUserAccount(account->GetUserProfile()), account);

    incoming->Reject(486, nullptr);
    ASSERT_TRUE(Await([&] { return !sipp->IsRunning(); }));
    EXPECT_EQ(sipp->Wait(1s), 0) << "the call was refused with 486";
}

// Shutting the usage manager down ends the account's registration, and with it the keep-alives
// of its flow.
TEST_F(SignInTest, ShutdownEndsEveryDialogSetOfTheUsageManager) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    auto& keepAlive = dynamic_cast<mdl::KeepAliveManager&>(engine->GetKeepAliveManager());
    EXPECT_EQ(keepAlive.associations().size(), 1u);

    mdl::IUAServices& agent = *engine->GetUserAgent();
    EXPECT_FALSE(agent.IsShutDown());
    agent.Shutdown();
    ASSERT_TRUE(Await([&] { return agent.IsShutDown(); }));
    EXPECT_TRUE(keepAlive.associations().empty());
}

// A registrar that challenges (401) and then grants less than the 3600 s asked: the provisioned
// HA1 answers the challenge, and the registration is refreshed by the granted 120 s.
TEST_F(SignInTest, AShorterExpiryThanAskedIsRefreshedInTime) {
    auto sipp = StartSippRegistrar(SIPP_SCENARIO_DIR "/register_digest_short_expires_uas.xml");
    ASSERT_TRUE(SignInAndSettle()) << account->GetStateName();

    int refreshes = 0;
    auto onRefresh = CountRegistrations(refreshes);
    loop.AdvanceBy(100s);
    loop.RunUntil([] { return false; }, 500ms);
    EXPECT_EQ(refreshes, 0);
    loop.AdvanceBy(20s);
    ASSERT_TRUE(Await([&] { return refreshes == 1; })) << "refreshed before the 120 s ran out";

    ASSERT_TRUE(SignOutAndAwait()) << account->GetStateName();
    EXPECT_EQ(events, (Events{5, 7, 0, 2, 3, 4}));
    EXPECT_EQ(sipp->Wait(20s), 0) << "the registrar saw the refresh and the un-REGISTER"
                                  << sipp->LogTail();
}

// The registrar closes the registered connection without a word: the account leaves the
// registered state, downloads its configuration again and registers over a new connection.
TEST_F(SignInTest, TheRegistrarClosingTheFlowStartsOverOnANewConnection) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    const auto firstFlow = account->GetUserProfile()->getClientOutboundFlowTuple();
    events.clear();

    registrar.DropFlow("alice");
    ASSERT_NO_FATAL_FAILURE(ExpectStartedOverOnANewFlow(firstFlow));
}

// A change under "/server" (here another user's credentials) un-registers, and signs in afresh
// with the new values.
TEST_F(SignInTest, AServerSettingsChangeUnregistersAndSignsInAgain) {
    ASSERT_TRUE(SignInAndAwait()) << Log();
    events.clear();

    {
        mdl::SettingsChangeSet change(*settings, 1);
        change.SetString(L"/server/user-name", L"bob");
        change.SetString(L"/server/user-pwd", L"bob-secret");
    }
    ASSERT_TRUE(Await([&] { return events.size() >= 5 && account->IsSignedIn(); }))
        << account->GetStateName() << "\n"
        << Log();
    EXPECT_EQ(events, (Events{3, 5, 7, 0, 2}));
    EXPECT_EQ(account->GetAor().uri().user(), "bob");
    EXPECT_TRUE(registrar.Bindings("alice").empty()) << "alice un-REGISTERed";
    EXPECT_TRUE(Await([&] { return registrar.Bindings("bob").size() == 1; }));
}

// A page from another lab user, relayed by the registrar over the registered flow, reaches the
// messaging service of the account, which answers it.
TEST_F(SignInTest, APageFromAnotherUserReachesTheAccountsMessagingService) {
    auto recorder = std::make_shared<PageRecorder>();
    account->SetImManager(recorder);
    ASSERT_TRUE(SignInAndAwait()) << Log();

    testsupport::ChildProcess bob(testsupport::ChildProcess::Options{
        .argv =
            testsupport::SippClientArguments(SIPP_SCENARIO_DIR "/message_to_user.xml",
                                             registrar.TcpPort(), "alice", registrar.Domain(), 20s),
        .workingDirectory = dir.Path(),
        .logFile = dir.Path() / "message_to_user.log"});
    ASSERT_TRUE(Await([&] { return !bob.IsRunning(); })) << bob.LogTail();
    EXPECT_EQ(bob.Wait(1s), 0) << "the page was answered 200\n" << bob.LogTail() << "\n" << Log();
    EXPECT_EQ(recorder->pages, std::vector<std::string>{"bob: Hello from bob\r\n"});
}

// Lets every INVITE ring, standing in for a started local call manager's admission.
class RingAll final : public mdl::IRingingAdmission {
public:
    bool MayRing(const sip::SipMessage&) const override { return true; }
};

// The SIP stack thread rings with a copy of the account's profile taken once registered (the
// early 180's Contact comes from it), and with none once the account has un-registered.
TEST_F(SignInTest, TheRingingGateCarriesTheProfileWhileTheAccountIsRegistered) {
    const auto gate = account->GetRingingGate();
    ASSERT_TRUE(gate);
    gate->PublishAdmission(std::make_shared<RingAll>());
    const auto invite = sip::SipMessage::make(
        "INVITE sip:alice@lab.test SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.9;branch=z9hG4bK1\r\n"
        "From: <sip:bob@lab.test>;tag=1\r\nTo: <sip:alice@lab.test>\r\nCall-ID: a\r\n"
        "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(gate->Admit(*invite), nullptr) << "not registered yet";

    ASSERT_TRUE(SignInAndAwait()) << Log();
    const auto profile = gate->Admit(*invite);
    gate->Release();
    ASSERT_TRUE(profile);
    EXPECT_NE(profile, account->GetUserProfile()) << "a copy, not the engine thread's profile";
    EXPECT_EQ(profile->getDefaultFrom().uri().user(), "alice");
    EXPECT_EQ(profile->clientOutboundEnabled(), account->GetUserProfile()->clientOutboundEnabled());

    ASSERT_TRUE(SignOutAndAwait());
    EXPECT_EQ(gate->Admit(*invite), nullptr) << "un-registered";
}

// The configuration puts the ticket and REST APIs on another https host of the server: the
// account's credentials go there, and to no origin the configuration does not name.
TEST_F(SignInTest, ASplitDeploymentsProvisionedHostGetsTheCredentials) {
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "apiBase": ")" + lab.ApiBaseUrl() + R"("})");
    ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    EXPECT_EQ(events, (Events{5, 7, 0, 2}));
    const auto fetches = lab.JournalEntriesUnder("/tickets/");
    ASSERT_FALSE(fetches.empty());
    EXPECT_EQ("https://" + fetches.back().headers.at("host"), lab.ApiBaseUrl());
    EXPECT_EQ(fetches.back().headers.at("authorization").rfind("Basic ", 0), 0u);

    // The same listener under a name the configuration does not use is another origin.
    std::string unnamed = lab.ApiBaseUrl();
    unnamed.replace(unnamed.find("localhost"), 9, "127.0.0.1");
    struct Case {
        std::string base;
        bool credentials;
    };
    for (const Case& c : {Case{lab.ApiBaseUrl(), true}, Case{unnamed, false}}) {
        lab.ClearJournal();
        lab.ArmFault(
            R"({"path": "/test/echo", "status": 401, "times": 1, "headers": {"WWW-Authenticate": "Basic realm=\"lab\""}})");
        bool done = false;
        mdl::HttpRequest<mdl::StoreMemPolicy> request(
            *account, orlisk::Utf8ToWideString(c.base + "/test/echo"), [&](long) { done = true; },
            [&](int, long) { done = true; });
        request.Get();
        ASSERT_TRUE(Await([&] { return done; })) << c.base;
        const auto seen = lab.JournalEntriesUnder("/test/echo");
        EXPECT_EQ(
            std::any_of(seen.begin(), seen.end(),
                        [](const auto& entry) { return entry.headers.count("authorization"); }),
            c.credentials)
            << c.base;
    }
}

// The account and its machine run on the GUI loop; the SIP and HTTP threads hand their
// results back to it instead of calling in.
using UserAccountDeathTest = SignInTest;
TEST_F(UserAccountDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    EXPECT_WRONG_THREAD_DEATH(account->SignIn(), "UserAccount::SignIn");
    EXPECT_WRONG_THREAD_DEATH(account->GetStateName(), "UserAccount::GetStateName");
}

}  // namespace
