// Registration and OPTIONS through the whole stack: the usage manager on a virtual-time GUI
// loop, the transaction layer and transports on the real stack thread, SIPp registrars over
// loopback TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dnsmasq.h"
#include "sip_manager/ua/orliskoutofdialoghandler.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/warningcategory.h"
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

// HA1 of alice in realm lab.test with password "secret": md5("alice:lab.test:secret").
const std::string kAliceHa1 = "88f0cf0031733b0e857c3421ef2d08b1";
const std::string kInstance = "<urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6>";

// What the usage manager reported, in order.
class Recorder : public sip::ClientRegistrationHandler {
public:
    void onSuccess(sip::ClientRegistrationHandle handle, const sip::SipMessage& response) override {
        mHandle = handle;
        mFlowAtSuccess = handle->flow();
        add("success " + code(response));
    }
    void onRemoved(sip::ClientRegistrationHandle, const sip::SipMessage& response) override {
        add("removed " + code(response));
    }
    int onRequestRetry(sip::ClientRegistrationHandle, int,
                       const sip::SipMessage& response) override {
        add("retry? " + code(response));
        return -1;
    }
    void onFailure(sip::ClientRegistrationHandle, const sip::SipMessage& response) override {
        mFailureWarnings.clear();
        for (const auto& warning : response.header(sip::h_Warnings)) {
            mFailureWarnings.push_back(warning.text());
        }
        add("failure " + code(response));
    }
    void onFlowTerminated(sip::ClientRegistrationHandle) override { add("flow terminated"); }

    std::vector<std::string> mEvents;
    // The Warning texts of the latest failure.
    std::vector<std::string> mFailureWarnings;
    sip::ClientRegistrationHandle mHandle;
    // The flow of the latest success, read then: a closing registrar may end it right after.
    sip::FlowKey mFlowAtSuccess = 0;

private:
    static std::string code(const sip::SipMessage& response) {
        return std::to_string(response.header(sip::h_StatusLine).statusCode());
    }
    void add(std::string event) { mEvents.push_back(std::move(event)); }
};

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        sip::SipStackOptions options;
        auto security = std::make_unique<sip::Security>();
        prepareSecurity(*security);
        options.dns.nameServers = [server = nameServer()] { return server; };
        mAgent = std::make_unique<mdl::UserAgentStack>(std::move(security), options);
        mAgent->GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        mAgent->GetStack().addTransport(sip::TransportType::TLS, 5061, sip::IpVersion::V4);
        mDum = &mAgent->GetDum();
        mDum->setClientRegistrationHandler(&mRecorder);
        mDum->addOutOfDialogHandler(sip::OPTIONS, &mOptionsHandler);
        mAgent->Run();
    }

    void TearDown() override { mAgent.reset(); }

    // Before the stack is made: the CA that TLS registrars are checked against.
    virtual void prepareSecurity(sip::Security&) {}
    // After prepareSecurity: the DNS server the stack asks ("address:port").
    virtual std::string nameServer() { return "127.0.0.1:" + std::to_string(kNoDnsPort); }

    // Starts SIPp with `scenario` as a registrar on a free loopback port and waits until it
    // listens.
    std::unique_ptr<testsupport::ChildProcess> startRegistrar(const std::string& scenario) {
        mRegistrarPort = testsupport::FreeLoopbackPort();
        return testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                            mDir.Path(), mRegistrarPort);
    }

    std::shared_ptr<sip::UserProfile> aliceProfile(const std::string& ha1 = kAliceHa1,
                                                   const std::string& domain = "lab.test",
                                                   const std::string& transport = "tcp") {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@" + domain));
        profile->setDigestCredential(domain, "alice", ha1, true);
        profile->setInstanceId(kInstance);
        profile->setClientOutboundEnabled(true);
        profile->setRegId(1);
        profile->setGruuEnabled(true);
        profile->setOutboundProxy(sip::Uri("sip:127.0.0.1:" + std::to_string(mRegistrarPort) +
                                           ";transport=" + transport));
        return profile;
    }

    void registerAlice(std::shared_ptr<sip::UserProfile> profile, unsigned expires = 0) {
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = profile->getDefaultFrom();
        options.userProfile = std::move(profile);
        options.expires = expires;
        mDum->send(mDum->makeRegistration(std::move(options)));
    }

    // Runs the GUI loop until `count` outcomes have been reported.
    bool awaitEvents(std::size_t count) {
        return mGui.RunUntil([&] { return mRecorder.mEvents.size() >= count; }, 20s);
    }

    static constexpr std::uint16_t kNoDnsPort = 9;

    testsupport::TempDir mDir;
    testsupport::VirtualEventLoop mGui;
    Recorder mRecorder;
    OrliskOutOfDialogHandler mOptionsHandler;
    std::uint16_t mRegistrarPort = 0;
    std::unique_ptr<mdl::UserAgentStack> mAgent;
    sip::DialogUsageManager* mDum = nullptr;
};

using Events = std::vector<std::string>;

TEST_F(RegistrationTest, RegistersWithAnHa1CredentialThenRefreshesAndRemoves) {
    auto sipp = startRegistrar("register_digest_uas.xml");
    auto profile = aliceProfile();
    registerAlice(profile);
    ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
    sip::ClientRegistration& registration = *mRecorder.mHandle;
    EXPECT_EQ(registration.expires(), 3600u);
    ASSERT_EQ(registration.myContacts().size(), 1u);
    EXPECT_EQ(registration.myContacts().front().uri().host(), "127.0.0.1");
    EXPECT_EQ(registration.myContacts().front().param(sip::p_instance), kInstance);
    EXPECT_EQ(registration.myContacts().front().param(sip::p_regid), "1");
    ASSERT_TRUE(profile->hasPublicGruu());
    EXPECT_EQ(profile->getPublicGruu().host(), "lab.test");
    EXPECT_NE(profile->getClientOutboundFlowTuple(), 0u);
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), registration.flow());

    // The refresh goes out before the binding's hour is over, with the credential already known.
    mGui.AdvanceBy(3600s * sip::ClientRegistration::kRefreshPercent / 100);
    ASSERT_TRUE(awaitEvents(2)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents.back(), "success 200");

    mRecorder.mHandle->removeMyBindings();
    ASSERT_TRUE(awaitEvents(3)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents.back(), "removed 200");
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, AWrongCredentialIsReportedAsFailure) {
    auto sipp = startRegistrar("register_digest_uas.xml");
    registerAlice(aliceProfile("0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents, Events{"failure 401"});
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

// Two realms challenge the REGISTER and alice holds a credential for one: that one is answered
// and the registration succeeds, rather than failing and being retried on a timer.
TEST_F(RegistrationTest, AChallengeOfAnUnknownRealmBesideAKnownOneIsLeftUnanswered) {
    auto sipp = startRegistrar("register_two_realms_uas.xml");
    registerAlice(aliceProfile());
    ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, IntervalTooBriefIsAskedAgainWithMinExpires) {
    auto sipp = startRegistrar("register_423_uas.xml");
    registerAlice(aliceProfile(), 60);
    ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents.front(), "success 200");
    EXPECT_EQ(mRecorder.mHandle->expires(), 7200u);
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
    // SIPp's exit closes the connection, which may be reported in the same pump as the 200.
    ASSERT_TRUE(awaitEvents(2));
    EXPECT_EQ(mRecorder.mEvents, (Events{"success 200", "flow terminated"}));
}

TEST_F(RegistrationTest, ALostConnectionIsReportedAndTheAgentRegistersAgainOverANewOne) {
    auto first = startRegistrar("register_423_uas.xml");
    auto profile = aliceProfile();
    registerAlice(profile, 60);
    ASSERT_TRUE(awaitEvents(1)) << first->LogTail();
    const sip::FlowKey lost = mRecorder.mFlowAtSuccess;
    EXPECT_NE(lost, 0u);
    // SIPp leaves when its scenario ends, closing the connection.
    EXPECT_EQ(first->Wait(10s), 0) << first->LogTail();
    ASSERT_TRUE(awaitEvents(2));
    EXPECT_EQ(mRecorder.mEvents, (Events{"success 200", "flow terminated"}));
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);
    EXPECT_TRUE(mRecorder.mHandle.isValid());

    // Registering again is the application's decision; here the test makes it.
    mRecorder.mHandle->end();
    auto second = startRegistrar("register_423_uas.xml");
    profile->setOutboundProxy(
        sip::Uri("sip:127.0.0.1:" + std::to_string(mRegistrarPort) + ";transport=tcp"));
    registerAlice(profile, 60);
    ASSERT_TRUE(awaitEvents(3)) << second->LogTail();
    EXPECT_EQ(mRecorder.mEvents[2], "success 200");
    EXPECT_NE(mRecorder.mFlowAtSuccess, 0u);
    EXPECT_NE(mRecorder.mFlowAtSuccess, lost);
}

TEST_F(RegistrationTest, MalformedResponsesAreDroppedAndTheRegistrationFailsCleanly) {
    auto sipp = startRegistrar("register_malformed_uas.xml");
    registerAlice(aliceProfile());
    // None of the three answers is taken; the connection's end fails the transaction.
    ASSERT_TRUE(awaitEvents(2)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents, (Events{"retry? 503", "failure 503"}));
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, OptionsFromTheRegistrarAreAnsweredWithOurCapabilities) {
    auto sipp = startRegistrar("register_options_uas.xml");
    registerAlice(aliceProfile());
    ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
    // SIPp checks the 200 and its Allow header, then leaves (closing the connection); it exits 0
    // only when they came.
    ASSERT_TRUE(awaitEvents(2)) << sipp->LogTail();
    EXPECT_EQ(mRecorder.mEvents.back(), "flow terminated");
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

// The lab's registrar (kamailio from the lab seed: HA1 digest over TCP and TLS, faults on
// demand), over each transport.
class LabRegistrationTest : public RegistrationTest,
                            public ::testing::WithParamInterface<std::string> {
protected:
    void prepareSecurity(sip::Security& security) override {
        mLab = std::make_unique<testsupport::KamailioServer>();
        security.setCaDirectory(mLab->CaFolder().string());
        mRegistrarPort = GetParam() == "tls" ? mLab->TlsPort() : mLab->TcpPort();
    }

    // Alice of the lab seed, signing in with the HA1 of `password`.
    std::shared_ptr<sip::UserProfile> labAlice(const std::string& password = "alice-secret") {
        const std::string ha1 = sip::DigestCalculator::hashHex(
            sip::DigestCalculator::Algorithm::Md5, "alice:" + mLab->Realm() + ":" + password);
        auto profile = aliceProfile(ha1, mLab->Domain(), GetParam());
        profile->clearDigestCredentials();
        profile->setDigestCredential(mLab->Realm(), "alice", ha1, true);
        return profile;
    }

    std::string log() { return mLab->Process().LogTail(); }

    // The registrar's log says so a little after its answer went out.
    bool registeredTimes(int times) {
        return testsupport::WaitUntil(
            [&] { return mLab->SuccessfulRegistrations("alice", GetParam()) == times; }, 5s);
    }

    std::unique_ptr<testsupport::KamailioServer> mLab;
};

TEST_P(LabRegistrationTest, RegistersRefreshesAndRemovesTheBinding) {
    auto profile = labAlice();
    registerAlice(profile, 300);
    ASSERT_TRUE(awaitEvents(1)) << log();
    EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
    EXPECT_EQ(mRecorder.mHandle->expires(), 300u);
    EXPECT_EQ(mLab->Bindings("alice").size(), 1u);
    EXPECT_TRUE(registeredTimes(1)) << log();

    mRecorder.mHandle->requestRefresh();
    ASSERT_TRUE(awaitEvents(2)) << log();
    EXPECT_EQ(mRecorder.mEvents.back(), "success 200");
    EXPECT_EQ(mLab->Bindings("alice").size(), 1u) << "a refresh replaces the binding";

    mRecorder.mHandle->removeMyBindings();
    ASSERT_TRUE(awaitEvents(3)) << log();
    EXPECT_EQ(mRecorder.mEvents.back(), "removed 200");
    EXPECT_TRUE(mLab->Bindings("alice").empty());
}

TEST_P(LabRegistrationTest, AWrongCredentialIsReportedAsFailure) {
    registerAlice(labAlice("not-the-password"));
    ASSERT_TRUE(awaitEvents(1)) << log();
    EXPECT_EQ(mRecorder.mEvents, Events{"failure 401"});
    EXPECT_TRUE(mLab->Bindings("alice").empty());
}

TEST_P(LabRegistrationTest, IntervalTooBriefIsAskedAgainWithMinExpires) {
    mLab->ArmIntervalTooBrief(7200s);
    registerAlice(labAlice(), 60);
    ASSERT_TRUE(awaitEvents(1)) << log();
    EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
    EXPECT_EQ(mRecorder.mHandle->expires(), 7200u);
}

TEST_P(LabRegistrationTest, FlowFailedOnARefreshIsReportedAndDropsTheFlow) {
    auto profile = labAlice();
    registerAlice(profile, 300);
    ASSERT_TRUE(awaitEvents(1)) << log();
    mLab->ArmRegisterFailure(430, "Flow Failed");
    mRecorder.mHandle->requestRefresh();
    ASSERT_TRUE(awaitEvents(2)) << log();
    EXPECT_EQ(mRecorder.mEvents.back(), "failure 430");
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);
}

TEST_P(LabRegistrationTest, ADroppedFlowIsReportedAndTheTestRegistersAgain) {
    auto profile = labAlice();
    registerAlice(profile, 300);
    ASSERT_TRUE(awaitEvents(1)) << log();
    mLab->DropFlow("alice");
    ASSERT_TRUE(awaitEvents(2)) << log();
    EXPECT_EQ(mRecorder.mEvents.back(), "flow terminated");
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);

    mRecorder.mHandle->end();
    registerAlice(profile, 300);
    ASSERT_TRUE(awaitEvents(3)) << log();
    EXPECT_EQ(mRecorder.mEvents.back(), "success 200");
    EXPECT_TRUE(registeredTimes(2)) << log();
}

INSTANTIATE_TEST_SUITE_P(Transports, LabRegistrationTest, ::testing::Values("tcp", "tls"));

// The lab's registrar found through DNS under a name its certificate does not carry: _sips
// and _sip SRV records both point at it.
class DowngradeRegistrationTest : public RegistrationTest {
protected:
    void prepareSecurity(sip::Security& security) override {
        mLab = std::make_unique<testsupport::KamailioServer>();
        security.setCaDirectory(mLab->CaFolder().string());
        // Only for aliceProfile: the test names the registrar by its domain instead.
        mRegistrarPort = mLab->TcpPort();
        mDns = std::make_unique<sipstacktest::Dnsmasq>(std::vector<std::string>{
            "--srv-host=_sips._tcp.registrar.test,kamailio.registrar.test," +
                std::to_string(mLab->TlsPort()) + ",0,10",
            "--srv-host=_sip._tcp.registrar.test,kamailio.registrar.test," +
                std::to_string(mLab->TcpPort()) + ",0,10",
            "--host-record=kamailio.registrar.test,127.0.0.1",
        });
    }
    std::string nameServer() override { return mDns->server(); }

    std::unique_ptr<testsupport::KamailioServer> mLab;
    std::unique_ptr<sipstacktest::Dnsmasq> mDns;
};

TEST_F(DowngradeRegistrationTest, ARefusedCertificateFailsTheRegistrationWithItsReason) {
    const std::string ha1 = sip::DigestCalculator::hashHex(
        sip::DigestCalculator::Algorithm::Md5, "alice:" + mLab->Realm() + ":alice-secret");
    auto profile = aliceProfile(ha1, mLab->Domain());
    profile->clearDigestCredentials();
    profile->setDigestCredential(mLab->Realm(), "alice", ha1, true);
    profile->setOutboundProxy(sip::Uri("sip:registrar.test"));
    registerAlice(profile, 300);
    ASSERT_TRUE(awaitEvents(2)) << mLab->Process().LogTail();
    EXPECT_EQ(mRecorder.mEvents, (Events{"retry? 503", "failure 503"}));
    ASSERT_EQ(mRecorder.mFailureWarnings.size(), 1u);
    EXPECT_NE(mRecorder.mFailureWarnings.front().find("hostname mismatch"), std::string::npos)
        << mRecorder.mFailureWarnings.front();
    // Not over cleartext TCP instead: the registrar never saw the REGISTER.
    EXPECT_EQ(mLab->SuccessfulRegistrations("alice", "tcp"), 0);
    EXPECT_TRUE(mLab->Bindings("alice").empty());
}

}  // namespace
