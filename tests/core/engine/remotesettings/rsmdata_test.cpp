#include "engine/remotesettings/rsmdata.h"

#include <gtest/gtest.h>

#include "engine/core/settingnotfound.h"
#include "engine/remotesettings/configrequest.h"
#include "platform/linux/linuxsecurity.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"

using mdl::RSMData;

namespace {

constexpr RSMData::Seconds kNow = 1'800'000'000;

// A cache record written for one request, with a private data-protection key.
struct RSMDataTest : ::testing::Test {
    testsupport::TempDir dir;
    std::shared_ptr<mdl::ISecurity> security = MakeSecurity(dir.Path() / "key");
    testsupport::MemorySettingsManager settings;
    mdl::rsmfsm::ConfigRequest request{
        L"alice", L"s3cret", L"https://lab/dialcraft/userinfo.xml?version=1.2.3.4", {}};
    const std::string body =
        "<user-info><user-settings><user-password>HA1-SECRET</user-password>"
        "</user-settings></user-info>";

    static std::shared_ptr<mdl::ISecurity> MakeSecurity(const std::filesystem::path& keyFile) {
        mdl::LinuxSecurity::Options options;
        options.keyFile = keyFile;
        options.useSecretService = false;
        return std::make_shared<mdl::LinuxSecurity>(options);
    }

    void Store(int expires = 86400) {
        RSMData::Create(*security, request, body, expires, kNow)->Store(settings);
    }
    std::shared_ptr<RSMData> Load(RSMData::Seconds now = kNow) {
        return RSMData::Load(settings, *security, request, now);
    }
};

TEST_F(RSMDataTest, StoredRecordComesBackForTheSameRequest) {
    Store();
    const auto data = Load();
    EXPECT_EQ(data->Configuration(*security), body);
    EXPECT_EQ(data->ExpiresIn(kNow + 100), 86300);
    EXPECT_EQ(data->downloadTime, L"1800000000");
    EXPECT_EQ(data->expires, L"86400");
}

TEST_F(RSMDataTest, NeitherThePasswordNorTheDocumentIsStoredLegibly) {
    Store();
    const std::wstring stored = settings.GetString(L"engine/confData");
    EXPECT_EQ(stored.find(L"s3cret"), std::wstring::npos);
    EXPECT_EQ(stored.find(L"HA1-SECRET"), std::wstring::npos);
    EXPECT_EQ(stored.find(L"user-info"), std::wstring::npos);
    // Another user's key cannot read it.
    testsupport::TempDir other;
    auto foreign = MakeSecurity(other.Path() / "key");
    EXPECT_THROW(RSMData::Load(settings, *foreign, request, kNow), std::exception);
}

TEST_F(RSMDataTest, RecordMatchesOnlyItsOwnRequestWhileValid) {
    Store();
    struct Case {
        const char* what;
        std::function<void(mdl::rsmfsm::ConfigRequest&)> change;
        RSMData::Seconds now;
        bool matches;
    };
    const Case cases[] = {
        {"same", [](auto&) {}, kNow, true},
        {"last valid second", [](auto&) {}, kNow + 86399, true},
        {"expired at exactly the validity", [](auto&) {}, kNow + 86400, false},
        {"user differs in case", [](auto& r) { r.user = L"Alice"; }, kNow, false},
        {"password changed", [](auto& r) { r.password = L"s3cret2"; }, kNow, false},
        {"server changed",
         [](auto& r) { r.url = L"https://other/dialcraft/userinfo.xml?version=1.2.3.4"; }, kNow,
         false},
    };
    for (const auto& c : cases) {
        auto changed = request;
        c.change(changed);
        if (c.matches) {
            EXPECT_NO_THROW(RSMData::Load(settings, *security, changed, c.now)) << c.what;
        } else {
            EXPECT_THROW(RSMData::Load(settings, *security, changed, c.now), mdl::SettingNotFound)
                << c.what;
        }
    }
}

TEST_F(RSMDataTest, DamagedOrIncompleteRecordsAreNotUsed) {
    EXPECT_THROW(Load(), mdl::SettingNotFound);  // none stored
    Store();
    auto data = RSMData::ReadJson(settings.GetString(L"engine/confData"));
    const auto seed = [&](const RSMData& d) {
        settings.Seed(L"/engine/confData", RSMData::WriteJson(d));
    };

    auto noTime = *data;
    noTime.downloadTime.clear();
    seed(noTime);
    EXPECT_THROW(Load(), mdl::SettingNotFound) << "a record without a download time is expired";

    auto forgedMac = *data;
    forgedMac.credentialMac[0] = forgedMac.credentialMac[0] == L'0' ? L'1' : L'0';
    seed(forgedMac);
    EXPECT_THROW(Load(), mdl::SettingNotFound);

    settings.Seed(L"/engine/confData", L"{\"userName\": \"alice\"}");
    EXPECT_THROW(Load(), std::exception) << "required members missing";
    settings.Seed(L"/engine/confData", L"not json");
    EXPECT_THROW(Load(), std::exception);
}

TEST_F(RSMDataTest, ExpiresInReadsNumbersAsStrtolDoes) {
    struct Case {
        std::wstring downloadTime, expires;
        int expected;
    };
    const Case cases[] = {
        {L"1000", L"60", 60}, {L" 1000", L"60x", 60}, {L"1000", L"", 0},
        {L"abc", L"60", 0},   {L"1000", L"-70", -70}, {L"99999999999", L"1", 0},
    };
    for (const auto& c : cases) {
        RSMData data;
        data.downloadTime = c.downloadTime;
        data.expires = c.expires;
        EXPECT_EQ(data.ExpiresIn(1000), c.expected) << testing::PrintToString(c.downloadTime);
    }
}

}  // namespace
