// The account's SIP identity as made from a provisioned configuration and the local settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/account/accountsipprofile.h"
#include "engine/core/settingnotfound.h"
#include "engine/remotesettings/remotesettings.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/nameaddr.h"
#include "support/memorysettingsmanager.h"

namespace {

const std::string kHa1 = "0123456789abcdef0123456789abcdef";

struct Provisioned {
    std::string userId = "alice";
    std::string password = kHa1;  // empty: none
    std::string displayName = "Alice";
    std::string proxy = "sip.lab.test";
    std::string expires;  // configuration-settings elements, verbatim
};

std::shared_ptr<mdl::RemoteSettings> Configuration(const Provisioned& p) {
    return std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><display-name>" + p.displayName + "</display-name><user-id>" +
        p.userId + "</user-id>" +
        (p.password.empty() ? "" : "<user-password>" + p.password + "</user-password>") +
        "</user-settings><sip-server-settings><proxy>" + p.proxy +
        "</proxy><realm>lab-realm</realm><domain>lab.test</domain></sip-server-settings>"
        "<configuration-settings>" +
        p.expires + "</configuration-settings></user-info>");
}

class AccountSipProfileTest : public ::testing::Test {
protected:
    sip::NameAddr Configure(const Provisioned& p) {
        return mdl::ConfigureSipProfile(profile, *Configuration(p), settings);
    }

    testsupport::MemorySettingsManager settings;
    sip::UserProfile profile;
};

// The configuration with one field changed.
Provisioned With(std::string Provisioned::*field, std::string value) {
    Provisioned p;
    p.*field = std::move(value);
    return p;
}

TEST_F(AccountSipProfileTest, AProvisionedPasswordIsAnHa1Credential) {
    const sip::NameAddr aor = Configure(Provisioned{});
    EXPECT_EQ(aor.uri().toString(), "sip:alice@lab.test");
    EXPECT_EQ(aor.displayName(), "Alice");
    EXPECT_EQ(profile.getDefaultFrom().uri().toString(), "sip:alice@lab.test");
    const sip::DigestCredential* credential = profile.getDigestCredential("lab-realm");
    ASSERT_NE(credential, nullptr);
    EXPECT_EQ(credential->user(), "alice");
    EXPECT_EQ(credential->secret(), kHa1);
    EXPECT_TRUE(credential->isA1Hash());
    EXPECT_TRUE(profile.gruuEnabled());
    EXPECT_TRUE(profile.clientOutboundEnabled());
    EXPECT_EQ(profile.getRegId(), 1);
    EXPECT_TRUE(profile.getRinstanceEnabled());
    ASSERT_TRUE(profile.hasOutboundProxy());
    EXPECT_EQ(profile.getOutboundProxy().toString(), "sip:sip.lab.test");
}

TEST_F(AccountSipProfileTest, ALocalPasswordIsPlainAndAMissingOneLeavesTheProfileUntouched) {
    EXPECT_THROW(Configure(With(&Provisioned::password, "")), mdl::SettingNotFound);
    EXPECT_EQ(profile.getDefaultFrom().uri().user(), "") << "nothing was set";

    settings.Seed(L"/server/user-pwd", L"alice-secret");
    Configure(With(&Provisioned::password, ""));
    const sip::DigestCredential* credential = profile.getDigestCredential("lab-realm");
    ASSERT_NE(credential, nullptr);
    EXPECT_EQ(credential->secret(), "alice-secret");
    EXPECT_FALSE(credential->isA1Hash());
}

TEST_F(AccountSipProfileTest, TheInstanceIdIsMadeOnceAndKept) {
    Configure(Provisioned{});
    const std::string first = profile.getInstanceId();
    EXPECT_EQ(first.rfind("<urn:uuid:", 0), 0u) << first;
    EXPECT_EQ(first.size(), std::string("<urn:uuid:>").size() + 36);
    EXPECT_EQ(settings.GetString(L"server/instance", L""),
              std::wstring(first.begin(), first.end()));
    sip::UserProfile next;
    mdl::ConfigureSipProfile(next, *Configuration(Provisioned{}), settings);
    EXPECT_EQ(next.getInstanceId(), first);
}

TEST_F(AccountSipProfileTest, TheTestModeProxyWinsAndABadProxyKeepsTheEarlierOne) {
    struct Case {
        std::string provisioned;
        std::wstring testMode;
        std::string expected;  // empty: no outbound proxy
    };
    const Case cases[] = {
        {"sip.lab.test:5061", L"", "sip:sip.lab.test:5061"},
        {"sips:sip.lab.test", L"", "sips:sip.lab.test"},
        {"", L"sip:127.0.0.1:5071;transport=tls", "sip:127.0.0.1:5071;transport=tls"},
        {"sip.lab.test", L"sip:127.0.0.1:5071;transport=tcp", "sip:127.0.0.1:5071;transport=tcp"},
    };
    for (const auto& c : cases) {
        sip::UserProfile fresh;
        testsupport::MemorySettingsManager store;
        if (!c.testMode.empty()) store.Seed(L"general/test-mode-proxy", c.testMode);
        mdl::ConfigureSipProfile(fresh, *Configuration(With(&Provisioned::proxy, c.provisioned)),
                                 store);
        ASSERT_TRUE(fresh.hasOutboundProxy()) << c.provisioned;
        EXPECT_EQ(fresh.getOutboundProxy().toString(), c.expected) << c.provisioned;
    }

    Configure(With(&Provisioned::proxy, "sip.lab.test"));
    Configure(With(&Provisioned::proxy, "sip:[::1"));
    EXPECT_EQ(profile.getOutboundProxy().toString(), "sip:sip.lab.test");
    EXPECT_NE(profile.getDigestCredential("lab-realm"), nullptr) << "the rest is configured";
}

TEST_F(AccountSipProfileTest, TimesComeFromTheConfigurationWithDefaults) {
    Configure(Provisioned{});
    EXPECT_EQ(profile.getDefaultSubscriptionTime(), 3600u);
    EXPECT_EQ(profile.getDefaultRegistrationTime(), 3600u);
    EXPECT_EQ(profile.getDefaultSessionTime(), 1800u);

    Configure(With(&Provisioned::expires,
                   "<session-expires>900</session-expires><subscription-expires>600"
                   "</subscription-expires><registration-expires>-5</registration-expires>"));
    EXPECT_EQ(profile.getDefaultSubscriptionTime(), 600u);
    EXPECT_EQ(profile.getDefaultRegistrationTime(), 3600u) << "not positive: the default";
    EXPECT_EQ(profile.getDefaultSessionTime(), 900u);
}

TEST_F(AccountSipProfileTest, AnUpdateChangesTheDisplayNameAndTimesOnly) {
    Configure(Provisioned{});
    Provisioned changed;
    changed.userId = "mallory";
    changed.displayName = "Alice Archer";
    changed.proxy = "other.test";
    changed.expires = "<registration-expires>1200</registration-expires>";
    mdl::UpdateSipProfile(profile, *Configuration(changed));
    EXPECT_EQ(profile.getDefaultFrom().displayName(), "Alice Archer");
    EXPECT_EQ(profile.getDefaultFrom().uri().toString(), "sip:alice@lab.test");
    EXPECT_EQ(profile.getDefaultRegistrationTime(), 1200u);
    EXPECT_EQ(profile.getOutboundProxy().toString(), "sip:sip.lab.test");
}

}  // namespace
