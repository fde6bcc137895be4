// Sign-ins that cannot go on, against the lab server and kamailio over TLS: what the account's
// failure events tell the user about why.
#include <gtest/gtest.h>

#include <functional>

#include "signinfixture.h"
#include "support/freeport.h"

namespace {

using signin::Events;
using signin::SignInTest;
using Certificate = testsupport::KamailioServer::Certificate;
using TlsKind = sip::TlsFailure::Kind;

struct CertificateCase {
    const char* name;
    Certificate certificate;
    TlsKind kind;
};

// The engine trusts the registrar's CA; the registrar presents the certificate of the case.
class RefusedCertificateTest : public SignInTest,
                               public ::testing::WithParamInterface<CertificateCase> {
public:
    RefusedCertificateTest() : SignInTest(RegistrarOptions()) {}

private:
    static testsupport::KamailioServer::Options RegistrarOptions() {
        testsupport::KamailioServer::Options options;
        options.certificate = GetParam().certificate;
        return options;
    }
};

TEST_P(RefusedCertificateTest, TheRegistrationFailureNamesWhatWasWrongWithIt) {
    account->SignIn();
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "RegisterFailedTimerRunning"; }))
        << account->GetStateName();
    EXPECT_EQ(events, (Events{5, 7, 0, 1}));
    const auto& details = account->GetLastEvent()->details;
    ASSERT_TRUE(details);
    EXPECT_EQ(details->tlsFailure, GetParam().kind) << orlisk::ToNarrowString(details->reasonText);
    EXPECT_EQ(details->sipResponseCode, 503);
    EXPECT_EQ(registrar.SuccessfulRegistrations("alice", "tls"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedCertificateTest,
    ::testing::Values(
        CertificateCase{"Untrusted", Certificate::kUntrusted, TlsKind::kCertificateUntrusted},
        CertificateCase{"OtherName", Certificate::kOtherName, TlsKind::kNameMismatch},
        CertificateCase{"Expired", Certificate::kExpired, TlsKind::kCertificateExpired}),
    [](const ::testing::TestParamInfo<CertificateCase>& info) { return info.param.name; });

// The registrar's refusal tells the server's reason (RFC 3261 20.43 Warning) as the failure kind.
TEST_F(SignInTest, ARegistrarRefusalCarriesTheServersReason) {
    struct Case {
        const char* warning;
        int registrationFailure;
    };
    const Case cases[] = {
        {"701 lab \"user disabled\"", 1},
        {"702 lab \"password expired\"", 2},
        {"399 lab \"something else\"", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        registrar.ArmRegisterFailure(403, "Forbidden", 1, c.warning);
        account->SignIn();
        ASSERT_TRUE(Await([&] { return account->GetStateName() == "RegisterFailedTimerRunning"; }))
            << c.warning << ": " << account->GetStateName();
        const auto& details = account->GetLastEvent()->details;
        ASSERT_TRUE(details) << c.warning;
        EXPECT_EQ(details->sipResponseCode, 403) << c.warning;
        EXPECT_EQ(details->registrationFailure, c.registrationFailure) << c.warning;
        ASSERT_TRUE(SignOutAndAwait()) << c.warning;
    }
}

// A server that is down is no certificate problem: the same 503, no TLS kind.
TEST_F(SignInTest, ARegistrarThatIsDownIsNoCertificateFailure) {
    settings->Seed(
        L"general/test-mode-proxy",
        L"sip:127.0.0.1:" + std::to_wstring(testsupport::FreeLoopbackPort()) + L";transport=tls");
    account->SignIn();
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "RegisterFailedTimerRunning"; }))
        << account->GetStateName();
    const auto& details = account->GetLastEvent()->details;
    ASSERT_TRUE(details);
    EXPECT_EQ(details->sipResponseCode, 503);
    EXPECT_EQ(details->tlsFailure, TlsKind::kNone) << orlisk::ToNarrowString(details->reasonText);
}

// Going on would send the credentials in the clear: the sign-in ends with the reason and the
// address, and nothing is tried again by itself.
TEST_F(SignInTest, CredentialsThatCouldOnlyGoInTheClearEndTheSignInWithTheReason) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"the server's address",
         [&] { settings->Seed(L"/server/address", orlisk::Utf8ToWideString(lab.PlainBaseUrl())); }},
        {"the provisioned ticket address",
         [&] {
             lab.Admin("POST", "/_admin/configuration",
                       R"({"userId": "alice", "apiBase": ")" + lab.PlainBaseUrl() + R"("})");
         }},
    };
    for (const auto& c : cases) {
        c.setUp();
        lab.ClearJournal();
        events.clear();
        account->SignIn();
        ASSERT_TRUE(Await([&] {
            return account->GetStateName() == "GetConfigurationFailedTimerRunning";
        })) << c.name
            << ": " << account->GetStateName();
        const auto& details = account->GetLastEvent()->details;
        ASSERT_TRUE(details) << c.name;
        EXPECT_EQ(details->configurationFailure, 4) << c.name;
        EXPECT_NE(orlisk::ToNarrowString(details->reasonText).find(lab.PlainBaseUrl()),
                  std::string::npos)
            << c.name << ": " << orlisk::ToNarrowString(details->reasonText);

        loop.AdvanceBy(std::chrono::minutes(5));
        loop.RunUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(events.back(), mdl::UserAccountEvent::kConfigurationFailed) << c.name;
        EXPECT_EQ(account->GetStateName(), "GetConfigurationFailedTimerRunning") << c.name;
        EXPECT_LE(lab.JournalEntriesUnder("/dialcraft/userinfo.xml").size(), 2u) << c.name;
        EXPECT_TRUE(lab.JournalEntriesUnder("/tickets/").empty()) << c.name;
        for (const auto& entry : lab.JournalEntries()) {
            if ("http://" + entry.headers.at("host") != lab.PlainBaseUrl()) continue;
            EXPECT_EQ(entry.headers.count("authorization"), 0u) << c.name << ": " << entry.path;
        }
        account->SignOut(mdl::SignOutReason::kUserRequest);
        ASSERT_TRUE(Await([&] { return account->GetStateName() == "NotSignedIn"; }));
        settings->Seed(L"/server/address", lab.BaseUrlW());
    }
}

}  // namespace
