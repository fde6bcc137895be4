#include "engine/http/serverorigins.h"

#include <gtest/gtest.h>

#include "support/memorysettingsmanager.h"

namespace {

const std::wstring kConfiguration = L"https://pbx.example/dialcraft/userinfo.xml?version=1";
const std::vector<std::wstring> kAddresses = {
    L"https://api.example:8443/tickets", L"https://API.example:8443/api/presence",
    L"http://plain.example/api", L"sip:conference@pbx.example"};

TEST(ServerOrigins, AConfigurationFromTheServerOverVerifiedTlsNamesMoreOfItsOrigins) {
    struct Case {
        const char* name;
        std::wstring configurationUrl;
        bool certificatesChecked;
        bool provisioned;
    };
    const Case cases[] = {
        {"verified", kConfiguration, true, true},
        {"certificates unchecked", kConfiguration, false, false},
        {"plain http", L"http://pbx.example/dialcraft/userinfo.xml", true, false},
        {"another server", L"https://elsewhere.example/dialcraft/userinfo.xml", true, false},
    };
    for (const auto& c : cases) {
        testsupport::MemorySettingsManager settings;
        settings.Seed(L"/server/address", L"https://pbx.example");
        mdl::ServerOrigins origins(settings);
        EXPECT_FALSE(origins.Contains(L"https://api.example:8443/tickets")) << c.name;
        origins.Provision(c.configurationUrl, c.certificatesChecked, kAddresses);
        EXPECT_EQ(origins.Contains(L"https://api.example:8443/tickets/d/u"), c.provisioned)
            << c.name;
        EXPECT_TRUE(origins.Contains(L"https://pbx.example/api")) << c.name;
        // Never plain http, never an origin the configuration does not name.
        EXPECT_FALSE(origins.Contains(L"http://api.example:8443/tickets")) << c.name;
        EXPECT_FALSE(origins.Contains(L"http://plain.example/api")) << c.name;
        EXPECT_FALSE(origins.Contains(L"https://plain.example/api")) << c.name;
        EXPECT_FALSE(origins.Contains(L"https://api.example/tickets")) << c.name;
    }
}

TEST(ServerOrigins, ProvisionedOriginsLastOnlyAsLongAsTheirServerAndConfiguration) {
    testsupport::MemorySettingsManager settings;
    settings.Seed(L"/server/address", L"https://pbx.example");
    mdl::ServerOrigins origins(settings);
    origins.Provision(kConfiguration, true, kAddresses);
    ASSERT_TRUE(origins.Contains(L"https://api.example:8443/tickets"));

    // A new configuration replaces what the last one named.
    origins.Provision(kConfiguration, true, {L"https://rest.example/api"});
    EXPECT_FALSE(origins.Contains(L"https://api.example:8443/tickets"));
    EXPECT_TRUE(origins.Contains(L"https://rest.example/api"));

    // Another server: what the old one named is no longer the server's.
    settings.Seed(L"/server/address", L"https://other-pbx.example");
    EXPECT_FALSE(origins.Contains(L"https://rest.example/api"));
    EXPECT_TRUE(origins.Contains(L"https://other-pbx.example/api"));
}

}  // namespace
