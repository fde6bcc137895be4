#include <gtest/gtest.h>

#include "engine/core/settingnotfound.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/storedactivationinfo.h"
#include "support/memorysettingsmanager.h"

namespace {

using testsupport::MemorySettingsManager;

TEST(SettingsStore, MissingKeysThrowOrGiveTheDefault) {
    MemorySettingsManager settings;
    settings.Seed(L"/server/user-name", L"alice");
    EXPECT_EQ(settings.GetString(L"server/user-name"), L"alice") << "the leading / is optional";
    EXPECT_EQ(settings.GetString(L"/server/user-pwd", L"none"), L"none");
    try {
        settings.GetString(L"/server/user-pwd");
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "SettingNotFound exception: did not find: /server/user-pwd");
    }
}

TEST(SettingsChangeSet, AppliesOnceAndTellsPrefixListenersOfRealChanges) {
    MemorySettingsManager settings;
    settings.Seed(L"/server/address", L"pbx.example");
    int server = 0, address = 0, other = 0;
    auto c1 = settings.ConnectSettingChanged(L"/server", [&] { ++server; });
    auto c2 = settings.ConnectSettingChanged(L"/server/address", [&] { ++address; });
    auto c3 = settings.ConnectSettingChanged(L"/configuration", [&] { ++other; });
    {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetString(L"/server/user-name", L"alice");
        changes.SetText(L"server/address-book", L"x");  // begins with "/server/address" as text
        changes.SetString(L"/server/address", L"pbx.example");  // unchanged
        EXPECT_EQ(settings.AppliedBatches(), 0) << "applied when the batch ends";
    }
    EXPECT_EQ(settings.AppliedBatches(), 1);
    EXPECT_EQ(server, 1) << "one call for a batch of several changes";
    EXPECT_EQ(address, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(settings.GetString(L"/server/address-book"), L"x");

    { mdl::SettingsChangeSet empty(settings, 1); }
    {
        mdl::SettingsChangeSet same(settings, 1);
        same.SetString(L"/server/user-name", L"alice");
    }
    EXPECT_EQ(settings.AppliedBatches(), 2) << "an empty batch writes nothing";
    EXPECT_EQ(server, 1) << "rewriting equal values tells nobody";

    c1.reset();
    {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetString(L"/server/user-name", L"bob");
    }
    EXPECT_EQ(server, 1) << "dropping the handle disconnects";
}

TEST(SettingsStore, TheActivationRecordCountsOnlyWithATicket) {
    struct Case {
        const wchar_t* record;  // null: none stored
        bool hasTicket;
    };
    const Case cases[] = {
        {nullptr, false},
        {L"", false},
        {L"{\"userId\":\"u\",", false},                                             // malformed
        {L"{\"userId\":\"u\",\"ticket\":\"T\",\"baseUrl\":\"https://b\"}", false},  // no domain
        {L"{\"userId\":\"u\",\"ticket\":\"\",\"baseUrl\":\"https://b\",\"domain\":\"d\"}", false},
        {L"{\"userId\":\"u\",\"ticket\":\"T\",\"baseUrl\":\"https://b\",\"domain\":\"d\"}", true},
    };
    for (const auto& c : cases) {
        MemorySettingsManager settings;
        settings.Seed(L"/server/address", L"configured.example");
        settings.Seed(L"/server/user-name", L"configured-user");
        settings.Seed(L"/server/user-pwd", L"configured-password");
        if (c.record) settings.Seed(L"/server/device-activation-info", c.record);
        const std::wstring label = c.record ? c.record : L"(none)";
        EXPECT_EQ(settings.HasDeviceActivationTicket(), c.hasTicket) << label;
        EXPECT_EQ(settings.GetDeviceActivationInfo(), c.hasTicket ? std::wstring(c.record) : L"")
            << label;
        const auto info = mdl::StoredActivationInfo(settings);
        EXPECT_EQ(info.has_value(), c.hasTicket) << label;
        // With a ticket the record answers for the server and its user.
        EXPECT_EQ(settings.GetString(L"/server/address"),
                  c.hasTicket ? L"https://b" : L"configured.example");
        EXPECT_EQ(settings.GetString(L"server/user-name"), c.hasTicket ? L"u" : L"configured-user");
        EXPECT_EQ(settings.GetString(L"/server/user-pwd"),
                  c.hasTicket ? L"" : L"configured-password");
    }
}

}  // namespace
