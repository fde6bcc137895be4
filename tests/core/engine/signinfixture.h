#pragma once

// The engine and one user account of it, started against the lab server (configuration and
// tickets over HTTPS) and the lab registrar, kamailio, over TLS, on a virtual-time GUI loop;
// the network and power monitors are scripted. Not signed in yet: a test may point the account
// at another SIP proxy ("general/test-mode-proxy") first.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/account/ideviceactivationmanager.h"
#include "engine/account/iservicemanager.h"
#include "engine/account/registrationmanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/deviceactivationrecord.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/core/iservice.h"
#include "engine/core/iuaservices.h"
#include "engine/core/keepalivemanager.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/engine.h"
#include "engine/networkmonitor/inetworkmonitor.h"
#include "engine/useragent.h"
#include "orliskutils/textconversion.h"
#include "platform/idledetectorimpl.h"
#include "platform/linux/linuxsecurity.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/isessionfactory.h"
#include "sip_manager/ua/isipimaccounts.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/sipmessage.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labhttps.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/scriptedidlesource.h"
#include "support/scriptedpowermonitor.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/temphome.h"

namespace signin {

using namespace std::chrono_literals;
using Events = std::vector<int>;

// An open presence document of `entity` with a note.
inline std::unique_ptr<sip::Contents> OpenPresence(const std::string& entity,
                                                   const std::string& note) {
    return sip::Contents::createContents(
        sip::Mime("application", "pidf+xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" entity=\"" +
            entity +
            "\"><tuple id=\"t1\"><status><basic>open</basic></status></tuple>"
            "<dm:person id=\"p1\"><dm:note>" +
            note + "</dm:note></dm:person></presence>");
}

struct SignInTest : ::testing::Test, testsupport::LabHttps {
    // `localApi`: the engine serves its local web API on `webPort`, its WebSocket clients given
    // the event types of `localApiEvents` as "/general/local-api-events" names them (empty: the
    // engine's default).
    explicit SignInTest(const testsupport::KamailioServer::Options& registrarOptions = {},
                        bool localApi = false, const std::wstring& localApiEvents = {})
        : registrar(registrarOptions) {
        if (!localApiEvents.empty()) settings->Seed(L"/general/local-api-events", localApiEvents);
        settings->Seed(L"/server/address", lab.BaseUrlW());
        settings->Seed(L"/server/user-name", L"alice");
        settings->Seed(L"/server/user-pwd", L"alice-secret");
        settings->Seed(
            L"general/test-mode-proxy",
            L"sip:127.0.0.1:" + std::to_wstring(registrar.TlsPort()) + L";transport=tls");
        mdl::LinuxSecurity::Options protection;
        protection.keyFile = dir.Path() / "data-protection.key";
        protection.useSecretService = false;
        security = std::make_shared<mdl::LinuxSecurity>(protection);

        engine->SetCertificatePath((dir.Path() / "sipcerts").wstring());
        engine->SetUserAgentString("dialcraft-test/1.0");
        mdl::EngineOptions options;
        // HTTPS trusts the lab server's CA through the fixture's manager; SIP the registrar's.
        options.httpManager = http;
        options.extraCaFile = registrar.CaFile().wstring();
        options.networkMonitor = network;
        options.powerMonitor = power;
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        // The user's idle time is the test's to say.
        options.makeIdleDetector = [this](int pollMs, int thresholdMs) {
            return std::make_unique<IdleDetectorImpl>(
                pollMs, thresholdMs, std::make_unique<testsupport::ScriptedIdleSource>(idleTime));
        };
        if (localApi) {
            webPort = testsupport::FreeLoopbackPort();
            options.webServer->port = webPort;
            options.webServer->address = L"127.0.0.1";
            options.webServer->keyFolder = home.RuntimeDir() / "dialcraft";
        }
        engine->StartWithOptions(options);

        account = engine->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>(),
                                            mdl::RemoteSettingsManager::Options{security, {}});
        onEvent = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            events.push_back(event->type);
        });
    }

    // Runs what the HTTP and SIP threads hand back, and lets virtual time pass in small steps
    // for the deferred steps (stop reports) in between.
    bool Await(const std::function<bool()>& done) {
        for (int i = 0; i < 1200; ++i) {
            if (loop.RunUntil(done, 50ms)) return true;
            loop.AdvanceBy(10ms);
        }
        return done();
    }
    std::string Log() { return registrar.Process().LogTail(); }
    // Signs the account in; true once it is registered.
    bool SignInAndAwait() {
        account->SignIn();
        return Await([&] { return account->IsSignedIn(); });
    }
    // Waits until every running subscription has had its NOTIFY or its refusal: a test that
    // moves the clock past the no-NOTIFY interval would otherwise take an answer still on its way
    // for a lost server, and the account would start its services over.
    bool AwaitSubscriptionAnswers() {
        auto& agent = dynamic_cast<::UserAgent&>(*engine->GetUserAgent());
        return Await([&] { return agent.CountSubscriptionsAwaitingNotify() == 0; });
    }
    bool SignInAndSettle() { return SignInAndAwait() && AwaitSubscriptionAnswers(); }
    // For a presence server that sends its NOTIFYs straight to the subscriber's Contact, without
    // looking a GRUU up in its location table: the account's services subscribe without one from
    // the start, once the configuration has set the profile up. True once registered.
    bool SignInWithoutGruuAndAwait() {
        noGruu = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            if (event->type == mdl::UserAccountEvent::kConfigurationReceived) {
                account->GetUserProfile()->setGruuEnabled(false);
            }
        });
        return SignInAndAwait();
    }
    // For a presence server that sends its NOTIFYs straight to the Contact, without looking a
    // GRUU up in its location table: the account's SIP identity goes without a GRUU, and its own
    // presence, watched since the registration, starts over without one. True once restarted.
    bool WatchOwnPresenceWithoutGruu() {
        account->GetUserProfile()->setGruuEnabled(false);
        auto* own = dynamic_cast<mdl::IService*>(account->GetPersonalPresenceManager());
        if (own == nullptr) return false;
        account->GetServiceManager().RestartService(*own);
        return Await([&] { return !own->IsStarted(); }) && Await([&] { return own->IsStarted(); });
    }
    // Signs the account out at the user's request; true once it is NotSignedIn.
    bool SignOutAndAwait() {
        account->SignOut(mdl::SignOutReason::kUserRequest);
        return Await([&] { return account->GetStateName() == "NotSignedIn"; });
    }
    // After the registered flow failed under the registered account: it left the registered
    // state, downloaded its configuration again and registered anew over another connection.
    void ExpectStartedOverOnANewFlow(sip::FlowKey firstFlow) {
        ASSERT_TRUE(Await([&] { return events.size() >= 5 && account->IsSignedIn(); }))
            << account->GetStateName() << "\n"
            << Log();
        EXPECT_EQ(events, (Events{3, 5, 7, 0, 2}));
        EXPECT_NE(account->GetUserProfile()->getClientOutboundFlowTuple(), firstFlow);
        // The registrar logs each success a little after its answer went out.
        EXPECT_TRUE(Await([&] { return registrar.SuccessfulRegistrations("alice", "tls") == 2; }));
    }
    // SIPp plays `scenario` as the SIP proxy the account registers with, over TCP. Besides the
    // registration, each subscription and publication of the account is a call of its own, so
    // the run takes any number of calls and the scenario ends it.
    std::unique_ptr<testsupport::ChildProcess> StartSippRegistrar(const std::string& scenario) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        auto sipp = testsupport::StartSippServer(scenario, dir.Path(), port, {"-m", "1000"});
        settings->Seed(L"general/test-mode-proxy",
                       L"sip:127.0.0.1:" + std::to_wstring(port) + L";transport=tcp");
        return sipp;
    }
    // Counts the account's successful REGISTERs from now on into `count` while the result lives.
    mdl::RegistrationManager::Connection CountRegistrations(int& count) {
        return account->GetRegistrationManager().ConnectRegistered(
            [&count](const sip::SipMessage&) { ++count; });
    }

    testsupport::KamailioServer registrar;
    // Before the account: its cache takes its folder from the environment when it is made.
    testsupport::TempHome home;
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::shared_ptr<mdl::ISecurity> security;
    std::shared_ptr<testsupport::LoopbackNetwork> network =
        std::make_shared<testsupport::LoopbackNetwork>();
    std::shared_ptr<testsupport::ScriptedPowerMonitor> power =
        std::make_shared<testsupport::ScriptedPowerMonitor>();
    std::shared_ptr<mdl::Engine> engine = std::make_shared<mdl::Engine>(settings);
    std::shared_ptr<mdl::UserAccount> account;
    mdl::UserAccount::Connection onEvent;
    mdl::UserAccount::Connection noGruu;
    std::optional<std::chrono::milliseconds> idleTime = 0ms;
    Events events;
    std::uint16_t webPort = 0;
};

// Signed in through the lab's presence server, which is the account's SIP proxy, with every
// service subscribing without a GRUU so that the server's NOTIFYs reach it.
struct PresenceServerSignInTest : SignInTest {
    void SetUp() override {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(SignInWithoutGruuAndAwait()) << account->GetStateName() << "\n"
                                                 << presence.Process().LogTail();
    }

    testsupport::KamailioPresenceServer presence;
};

}  // namespace signin
