// Whether the engine gives its accounts a local call manager, and what the account does with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/account/useraccount.h"
#include "engine/calls/localcallmanager.h"
#include "engine/core/iringingadmission.h"
#include "engine/core/ringinggate.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "orliskutils/textconversion.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace {

class LocalCallsTest : public ::testing::Test {
protected:
    std::shared_ptr<mdl::UserAccount> Account(bool localCalls, mdl::LocalCallOptions calls = {}) {
        engine->SetCertificatePath((dir.Path() / "certs").wstring());
        mdl::EngineOptions options;
        options.httpManager = std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
        options.networkMonitor =
            std::make_shared<testsupport::LoopbackNetwork>(mdl::network::NotConnected);
        options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        if (localCalls) options.localCalls = std::move(calls);
        engine->StartWithOptions(options);
        return engine->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>());
    }

    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::shared_ptr<mdl::Engine> engine = std::make_shared<mdl::Engine>(settings);
};

TEST_F(LocalCallsTest, AnAccountGetsALocalCallManagerThatWaitsForSignIn) {
    auto account = Account(true);
    auto* manager = dynamic_cast<mdl::LocalCallManager*>(account->GetLocalCallManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->IsStarted()) << "it starts with the account's services";
    EXPECT_FALSE(manager->CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), false));
}

// A headless engine gives its calls a voice engine on devices of its own.
TEST_F(LocalCallsTest, TheManagersVoiceEngineComesFromTheEnginesMaker) {
    int made = 0;
    mdl::LocalCallOptions calls;
    calls.makeVoiceEngine = [&] {
        ++made;
        return std::shared_ptr<mdl::VoiceEngine>();
    };
    auto account = Account(true, std::move(calls));
    auto* manager = dynamic_cast<mdl::LocalCallManager*>(account->GetLocalCallManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetVoiceEngine(), nullptr);
    EXPECT_EQ(made, 1);
}

// The manager's calls ask for what the account's security manager says: no SRTP without a
// configuration or with a text it does not know.
TEST_F(LocalCallsTest, TheManagersCallsAskForTheAccountsSrtpLevel) {
    auto account = Account(true);
    auto* manager = dynamic_cast<mdl::LocalCallManager*>(account->GetLocalCallManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(account->GetSecurityManager().GetPreferedRTPEncryptionLevel(), mdl::kSrtpNone);
    EXPECT_EQ(manager->GetEncryptionLevel(), mdl::kSrtpNone);
}

TEST_F(LocalCallsTest, WithoutLocalCallsAnAccountHasNoManager) {
    auto account = Account(false);
    EXPECT_EQ(account->GetLocalCallManager(), nullptr);
}

class RingAll final : public mdl::IRingingAdmission {
public:
    bool MayRing(const sip::SipMessage&) const override { return true; }
};

std::shared_ptr<sip::SipMessage> InviteFor(const std::string& requestUri) {
    return sip::SipMessage::make(
        "INVITE " + requestUri +
        " SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.9;branch=z9hG4bK1\r\n"
        "From: <sip:peer@example.com>;tag=1\r\nTo: <sip:me@example.com>\r\n"
        "Call-ID: a\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
}

// The SIP stack thread asks the engine; the engine asks the gate of the account the request URI
// names, and of no other.
TEST_F(LocalCallsTest, TheAccountTheInviteNamesDecidesWhetherItRingsAtOnce) {
    auto account = Account(true);
    const std::string uri =
        "sip:me@example.com;tinstance=" + orlisk::ToNarrowString(account->GetInstanceId());
    EXPECT_EQ(engine->RingingProfile(*InviteFor(uri)), nullptr) << "not registered";
    auto profile = std::make_shared<const sip::UserProfile>(*account->GetUserProfile());
    account->GetRingingGate()->PublishProfile(profile);
    EXPECT_EQ(engine->RingingProfile(*InviteFor(uri)), nullptr) << "its manager is not started";
    account->GetRingingGate()->PublishAdmission(std::make_shared<RingAll>());
    EXPECT_EQ(engine->RingingProfile(*InviteFor(uri)), profile);
    account->GetRingingGate()->Release();
    EXPECT_EQ(engine->RingingProfile(*InviteFor("sip:me@example.com;tinstance=other")), nullptr);
    EXPECT_EQ(engine->RingingProfile(*InviteFor("sip:me@example.com")), nullptr);
}

}  // namespace
