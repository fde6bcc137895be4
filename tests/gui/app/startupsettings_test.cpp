/*
 * Runs the start-up steps against settings held in memory, seeding keys beforehand and reading
 * them back afterwards. ApplyFirstRunDefaults acts once and records that it has run,
 * ApplyStartValues is meant for every start, and NeedsFirstSignIn decides from what is stored.
 * Seeded values are strings, even where a test reads the key back as a number or a flag.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/startupsettings.h"
#include "support/memorysettingsmanager.h"

namespace {

using testsupport::MemorySettingsManager;

// Shared by the tests and constant; a test that needs another value changes its own copy.
const StartupSettings::Defaults kDefaults{.configurationAddress = L"https://config.example",
                                          .systemDefaultDevice = L"System default device",
                                          .enableCallControl = true,
                                          .showKolvexPreviewToggle = true};

TEST(StartupSettings, AFirstRunKeepsTheInstallationsConfigurationAddress) {
    MemorySettingsManager settings;
    settings.Seed(L"/server/address", L"https://old.example");
    // Nothing was seeded for /general/first-time, so an absent key counts as a first run. The
    // address stored before is then replaced by the installation's.
    ASSERT_TRUE(StartupSettings::ApplyFirstRunDefaults(settings, kDefaults));
    EXPECT_EQ(settings.GetString(L"/server/address"), L"https://config.example");
    EXPECT_FALSE(settings.GetBool(L"/general/first-time"));
    EXPECT_TRUE(settings.GetBool(L"/general/auto-sign-in"));
    EXPECT_EQ(settings.GetString(L"/Audio/Headset/RingerDevice"), L"System default device");
    EXPECT_EQ(settings.GetString(L"/Audio/Profile"), L"Speaker");

    // A later start is no first run and changes nothing.
    settings.Seed(L"/server/address", L"https://chosen.example");
    // The first call stored first-time as false, and that alone turns this call into a no-op that
    // returns false and leaves the user's address.
    EXPECT_FALSE(StartupSettings::ApplyFirstRunDefaults(settings, kDefaults));
    EXPECT_EQ(settings.GetString(L"/server/address"), L"https://chosen.example");
}

TEST(StartupSettings, TakesUpSwitchesChosenForTheNextStartOnce) {
    // A pending 0 is the one value here that turns the switch off; 2, 5, -1 and an absent key all
    // end at the default of 1.
    const struct {
        const wchar_t* pending;  // nullptr: absent
        int expected;            // the switch afterwards; 1 is what an unset switch becomes
    } cases[] = {{L"0", 0}, {L"1", 1}, {L"2", 1}, {L"5", 1}, {L"-1", 1}, {nullptr, 1}};
    for (const auto& c : cases) {
        MemorySettingsManager settings;
        if (c.pending) settings.Seed(L"/general/enable-call-control_upon_restart", c.pending);
        StartupSettings::ApplyStartValues(settings, kDefaults);
        EXPECT_EQ(settings.GetInt(L"/general/enable-call-control"), c.expected)
            << (c.pending ? c.pending : L"absent");
        // Whatever was pending, the key holds 2 afterwards. As the third case shows, 2 does not
        // switch anything off, so a choice is taken up at one start and not repeated at the next.
        EXPECT_EQ(settings.GetInt(L"/general/enable-call-control_upon_restart"), 2);
    }
}

TEST(StartupSettings, KeepsTheInstanceIdAndHidesThePreviewWithoutItsToggle) {
    MemorySettingsManager settings;
    StartupSettings::ApplyStartValues(settings, kDefaults);
    const std::wstring id = settings.GetString(L"/server/instance");
    // The length is 10 characters for the prefix, 36 for the UUID and 1 for the closing bracket,
    // 47 in all.
    EXPECT_TRUE(id.starts_with(L"<urn:uuid:") && id.ends_with(L">") && id.size() == 47) << id;
    settings.Seed(L"/general/enable-kolvex-preview", L"1");
    // A second start must find the stored id and keep it; generating a new one would make the same
    // installation look like another instance.
    StartupSettings::ApplyStartValues(settings, kDefaults);
    EXPECT_EQ(settings.GetString(L"/server/instance"), id);
    EXPECT_EQ(settings.GetInt(L"/general/enable-kolvex-preview"), 1);

    StartupSettings::Defaults noToggle = kDefaults;
    noToggle.showKolvexPreviewToggle = false;
    StartupSettings::ApplyStartValues(settings, noToggle);
    // The stored 1 is overwritten with 0, so a preview enabled earlier does not stay on once the
    // user has no toggle to turn it off.
    EXPECT_EQ(settings.GetInt(L"/general/enable-kolvex-preview"), 0);
}

// A first run or a failed last sign-in asks for a sign-in whatever else is stored, device sign-in
// included. Otherwise user, password and address are needed together, unless device activation
// data replaces all three.
TEST(StartupSettings, DecidesWhenTheUserMustSignInFirst) {
    const struct {
        const char* name;
        bool firstRun;
        const wchar_t* lastLogin;  // nullptr: absent
        bool user, password, address, deviceSignIn;
        bool expected;
    } cases[] = {
        {"all stored", false, nullptr, true, true, true, false, false},
        {"first run", true, nullptr, true, true, true, true, true},
        {"last sign-in failed", false, L"0", true, true, true, true, true},
        {"last sign-in worked", false, L"1", true, true, true, false, false},
        {"no password", false, nullptr, true, false, true, false, true},
        {"no user", false, nullptr, false, true, true, false, true},
        {"no address", false, nullptr, true, true, false, false, true},
        {"device sign-in stands in", false, nullptr, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        MemorySettingsManager settings;
        // An absent key is not the same as "0": with all credentials stored, absence needs no
        // sign-in, just like "1".
        if (c.lastLogin) settings.Seed(L"/general/last-login-attempt-successful", c.lastLogin);
        if (c.user) settings.Seed(L"/server/user-name", L"alice");
        if (c.password) settings.Seed(L"/server/user-pwd", L"secret");
        if (c.address) settings.Seed(L"/server/address", L"https://lab.example");
        if (c.deviceSignIn) {
            settings.Seed(L"/server/device-activation-info",
                          LR"({"userId":"u","ticket":"t","baseUrl":"https://lab.example",)"
                          LR"("domain":"lab.example"})");
        }
        EXPECT_EQ(StartupSettings::NeedsFirstSignIn(settings, c.firstRun), c.expected) << c.name;
    }
}

}  // namespace
