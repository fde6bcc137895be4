// The engine's user agent and an account's registration manager against the lab registrar
// (kamailio) over TLS: the usage manager on a virtual-time GUI loop, the stack on its real
// thread, the registrar's certificate checked against the lab CA through the certificate store.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/account/registrationmanager.h"
#include "engine/core/forceexception.h"
#include "engine/core/keepalivemanager.h"
#include "engine/http/certstore.h"
#include "engine/useragent.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/isipimaccounts.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/sipmessage.h"
#include "support/kamailioserver.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

const std::wstring kInstanceId = L"3c1e8e2a-2f7b-4d52-9a63-0c8e6c1d5b11";

// No account takes requests or pages here.
class NoAccounts final : public mdl::ISipEngine, public mdl::ISipImAccounts {
public:
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return nullptr;
    }
    std::shared_ptr<mdl::ISipImManager> FindImManager(
        const std::shared_ptr<sip::UserProfile>&) override {
        return nullptr;
    }
};

class RegistrationManagerTest : public ::testing::Test {
protected:
    RegistrationManagerTest() { Build(certs); }

    // The user agent trusting `trust`, with alice's profile and a registration manager.
    void Build(const mdl::ICertStore& trust) {
        connections.clear();
        manager.reset();
        agent.reset();
        sip::SipStackOptions options;
        // Nothing here needs DNS: the registrar is named by its address.
        options.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        agent =
            std::make_unique<UserAgent>(engine, engine, 5060, trust, "dialcraft-test/1.0", options);
        profile = MakeProfile();
        manager =
            std::make_unique<mdl::RegistrationManager>(*agent, settings, profile, kInstanceId);
        connections = {
            manager->ConnectRegistered([this](const sip::SipMessage& response) {
                events.push_back("registered " + Code(response));
                lastResponse = std::make_shared<sip::SipMessage>(response);
            }),
            manager->ConnectRegistrationFailed([this](const sip::SipMessage& response) {
                events.push_back("failed " + Code(response));
                lastResponse = std::make_shared<sip::SipMessage>(response);
            }),
            manager->ConnectOnStopped([this] { events.push_back("stopped"); }),
        };
    }

    ~RegistrationManagerTest() override {
        manager.reset();
        agent.reset();
    }

    // Alice of the lab seed as the account configures her: HA1 credential, outbound over TLS.
    std::shared_ptr<sip::UserProfile> MakeProfile() {
        auto p = std::make_shared<sip::UserProfile>(*agent->GetMasterProfile());
        p->setDefaultFrom(sip::NameAddr("\"Alice\" <sip:alice@" + lab.Domain() + ">"));
        const std::string ha1 = sip::DigestCalculator::hashHex(
            sip::DigestCalculator::Algorithm::Md5, "alice:" + lab.Realm() + ":alice-secret");
        p->setDigestCredential(lab.Realm(), "alice", ha1, true);
        p->setInstanceId("<urn:uuid:0f8b7d3c-7a51-4c9e-b8f0-5f6e0e2a9d41>");
        p->setClientOutboundEnabled(true);
        p->setGruuEnabled(true);
        p->setRegId(1);
        p->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(lab.TlsPort()) + ";transport=tls"));
        return p;
    }

    static std::string Code(const sip::SipMessage& response) {
        return std::to_string(response.header(sip::h_StatusLine).statusCode());
    }

    bool AwaitEvents(std::size_t count) {
        return gui.RunUntil([&] { return events.size() >= count; }, 20s);
    }
    // Runs the GUI loop (late answers are handled there) until the registrar holds `count`
    // bindings of alice.
    bool AwaitBindings(std::size_t count) {
        return gui.RunUntil([&] { return lab.Bindings("alice").size() == count; }, 20s);
    }
    std::string Log() { return lab.Process().LogTail(); }

    testsupport::KamailioServer lab;
    NoAccounts engine;
    testsupport::VirtualEventLoop gui;
    testsupport::TempDir dir;
    mdl::CertStore certs{(dir.Path() / "certs").wstring(), true, lab.CaFile().wstring()};
    testsupport::MemorySettingsManager settings;
    std::unique_ptr<UserAgent> agent;
    std::shared_ptr<sip::UserProfile> profile;
    std::unique_ptr<mdl::RegistrationManager> manager;
    std::vector<mdl::IStoppable::Connection> connections;
    std::vector<std::string> events;
    std::shared_ptr<sip::SipMessage> lastResponse;
};

using Events = std::vector<std::string>;

TEST_F(RegistrationManagerTest, RegistersOverTlsWithTheInstanceAndUnregistersOnStop) {
    lab.SetLocation("node-7");
    settings.Seed(L"/general/push-notification-uri", L"https://push.example/abc");
    manager->Start();
    EXPECT_TRUE(manager->IsStarted());
    ASSERT_TRUE(AwaitEvents(1)) << Log();
    EXPECT_EQ(events, Events{"registered 200"});
    ASSERT_TRUE(lastResponse->exists(mdl::h_XOrliskLocation));
    EXPECT_EQ(lastResponse->header(mdl::h_XOrliskLocation).front().value(), "node-7");
    const auto bindings = lab.Bindings("alice");
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_NE(
        bindings.front().find("tinstance=" + std::string(kInstanceId.begin(), kInstanceId.end())),
        std::string::npos)
        << bindings.front();
    EXPECT_NE(bindings.front().find("pn-uri="), std::string::npos) << bindings.front();
    EXPECT_EQ(bindings.front().find("auth-token="), std::string::npos) << "empty: left out";
    EXPECT_TRUE(gui.RunUntil([&] { return lab.SuccessfulRegistrations("alice", "tls") == 1; }, 5s));

    manager->Stop();
    EXPECT_FALSE(manager->IsStarted());
    ASSERT_TRUE(AwaitEvents(2)) << Log();
    EXPECT_EQ(events, (Events{"registered 200", "stopped"}));
    EXPECT_TRUE(lab.Bindings("alice").empty());
}

TEST_F(RegistrationManagerTest, ARefreshAndASecondStartKeepOneBinding) {
    manager->Start();
    ASSERT_TRUE(AwaitEvents(1)) << Log();
    manager->RequestRefresh();
    ASSERT_TRUE(AwaitEvents(2)) << Log();
    manager->Start();
    ASSERT_TRUE(AwaitEvents(3)) << Log();
    EXPECT_EQ(events, (Events{"registered 200", "registered 200", "registered 200"}));
    EXPECT_EQ(lab.Bindings("alice").size(), 1u);
}

TEST_F(RegistrationManagerTest, StopBeforeAnyAnswerReportsStoppedAndRemovesTheLateBinding) {
    manager->Start();
    manager->Stop();
    gui.AdvanceBy(10ms);
    EXPECT_EQ(events, Events{"stopped"});
    // The registrar accepts the REGISTER after all: its binding must not stay behind.
    ASSERT_TRUE(gui.RunUntil([&] { return lab.SuccessfulRegistrations("alice", "tls") >= 1; }, 20s))
        << Log();
    ASSERT_TRUE(AwaitBindings(0)) << Log();
    gui.RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(events, Events{"stopped"}) << "the abandoned registration reports nothing";
}

TEST_F(RegistrationManagerTest, StopWithoutARegistrationReportsStoppedOnceOnALaterTurn) {
    manager->Stop();
    EXPECT_TRUE(events.empty());
    gui.AdvanceBy(10ms);
    EXPECT_EQ(events, Events{"stopped"});
    gui.AdvanceBy(1s);
    EXPECT_EQ(events, Events{"stopped"});
}

TEST_F(RegistrationManagerTest, RefusalsAreReportedWithTheResponseAndNotRetried) {
    lab.ArmRegisterFailure(403, "Bad user agent version");
    manager->Start();
    ASSERT_TRUE(AwaitEvents(1)) << Log();
    EXPECT_EQ(events, Events{"failed 403"});
    EXPECT_EQ(lastResponse->header(sip::h_StatusLine).reason(), "Bad user agent version");
    // Retrying is the account's decision; here the test makes it.
    manager->Start();
    ASSERT_TRUE(AwaitEvents(2)) << Log();
    EXPECT_EQ(events.back(), "registered 200");
}

TEST_F(RegistrationManagerTest, FlowFailedToARefreshIsReportedAndDropsTheFlow) {
    manager->Start();
    ASSERT_TRUE(AwaitEvents(1)) << Log();
    EXPECT_NE(profile->getClientOutboundFlowTuple(), 0u);
    lab.ArmRegisterFailure(430, "Flow Failed");
    manager->RequestRefresh();
    ASSERT_TRUE(AwaitEvents(2)) << Log();
    EXPECT_EQ(events.back(), "failed 430");
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);
    // With no live registration, a refresh sends nothing and Stop still reports.
    manager->RequestRefresh();
    manager->Stop();
    gui.AdvanceBy(10ms);
    EXPECT_EQ(events.back(), "stopped");
}

TEST_F(RegistrationManagerTest, RemoveDropsTheRegistrationWithoutARequest) {
    manager->Start();
    ASSERT_TRUE(AwaitEvents(1)) << Log();
    manager->Remove();
    EXPECT_FALSE(manager->IsStarted());
    gui.RunUntil([] { return false; }, 500ms);
    EXPECT_EQ(events, Events{"registered 200"});
    EXPECT_EQ(lab.Bindings("alice").size(), 1u) << "the registrar keeps it until it expires";
}

TEST_F(RegistrationManagerTest, KeepsTheRegisteredFlowAliveWhileRegistered) {
    auto& keepAlive = dynamic_cast<mdl::KeepAliveManager&>(agent->GetKeepAliveManager());
    manager->Start();
    ASSERT_TRUE(AwaitEvents(1)) << Log();
    const auto flows = keepAlive.associations();
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0].flow, profile->getClientOutboundFlowTuple());
    EXPECT_EQ(flows[0].intervalSeconds, 30u);
    EXPECT_TRUE(flows[0].supportsOutbound) << "the registrar requires outbound in its 2xx";

    // A ping that asks for a pong ends the flow when none comes within 10 s (RFC 5626 4.4.1):
    // the registrar's pong keeps it.
    keepAlive.ForceRefresh();
    gui.RunUntil([] { return false; }, 12s);
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), flows[0].flow);

    manager->Stop();
    ASSERT_TRUE(AwaitEvents(2)) << Log();
    EXPECT_TRUE(keepAlive.associations().empty());
}

TEST_F(RegistrationManagerTest, TheRegistrarsCertificateIsCheckedAgainstTheStoreUnlessItSaysNot) {
    struct Case {
        bool validate;
        std::string expected;
    };
    for (const Case& c : {Case{true, "failed"}, Case{false, "registered 200"}}) {
        // A store without the lab CA: the registrar's chain leads to no trusted root.
        mdl::CertStore bare((dir.Path() / ("bare" + std::to_string(c.validate))).wstring(),
                            c.validate);
        Build(bare);
        events.clear();
        manager->Start();
        ASSERT_TRUE(AwaitEvents(1)) << Log();
        EXPECT_EQ(events[0].substr(0, c.expected.size()), c.expected) << c.validate;
        Build(certs);
    }
}

// The registrar renewed under a new authority of the same name: the trust the stack read keeps
// refusing it until the stack reads the store anew; a reload leaves the connection in use alone.
TEST_F(RegistrationManagerTest, ARegistrarRenewedUnderANewAuthorityIsTrustedOnceTheTrustIsRead) {
    manager->Start();
    ASSERT_TRUE(AwaitEvents(1)) << Log();

    lab.RestartUnderANewAuthority();
    // The connection went with the registrar: the account lets go of its flow.
    profile->clearClientOutboundFlowTuple();
    // The store holds the new authority; the stack has not read it.
    certs.Refresh();
    manager->Start();
    ASSERT_TRUE(AwaitEvents(2)) << Log();
    EXPECT_EQ(events[1].substr(0, 6), "failed");

    agent->ReloadTrust();
    manager->Start();
    ASSERT_TRUE(AwaitEvents(3)) << Log();
    EXPECT_EQ(events[2], "registered 200");

    const auto bindings = lab.Bindings("alice");
    agent->ReloadTrust();
    manager->RequestRefresh();
    ASSERT_TRUE(AwaitEvents(4)) << Log();
    EXPECT_EQ(events[3], "registered 200");
    EXPECT_EQ(lab.Bindings("alice"), bindings) << "the refresh went over the same connection";
}

TEST_F(RegistrationManagerTest, ForceStopIsNotSupported) {
    EXPECT_THROW(manager->ForceStop(), mdl::ForceException);
}

}  // namespace
