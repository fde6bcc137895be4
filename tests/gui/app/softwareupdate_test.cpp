/*
 * Drives a SoftwareUpdate through injected services, so that no real balloon, browser or clock
 * takes part. Configure turns two version strings into a server configuration, passes it to Check
 * and returns whether the account was signed out. What the update shows and opens is recorded in
 * vectors, while firing the two signals plays the user's click or the balloon's time-out. The
 * cases share one update, so they fire a signal to end a wait and call OnServerSettingChanged to
 * lift the once-a-day limit before the next configuration.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include "app/softwareupdate.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/remotesettings/remotesettings.h"

namespace {

using namespace std::chrono_literals;

// A configuration naming the versions the server asks for; empty ones are left out.
std::string Configuration(const std::string& recommended, const std::string& required) {
    std::string upgrade;
    if (!recommended.empty())
        upgrade += "<recommended-version>" + recommended + "</recommended-version>";
    if (!required.empty()) upgrade += "<required-version>" + required + "</required-version>";
    return "<user-info><server-messages><upgrade>" + upgrade +
           "</upgrade></server-messages></user-info>";
}

// The notices of version 3.1.0.0 on a notification area whose balloons the test clicks or lets
// time out, with a clock that moves only when the test says so.
class SoftwareUpdateTest : public ::testing::Test {
protected:
    SoftwareUpdateTest()
        : update(mdl::SoftwareUpdate::Services{
              .currentVersion = L"3.1.0.0",
              .applicationName = L"Dialcraft",
              .showBalloon =
                  [this](const std::wstring& title, const std::wstring& text, int timeoutMs) {
                      // Checked inside the service, so the title and the 30-second time-out are
                      // verified for every balloon without the tests repeating it.
                      EXPECT_EQ(title, L"Dialcraft");
                      EXPECT_EQ(timeoutMs, 30000);
                      balloons.push_back(text);
                      return true;
                  },
              .connectBalloonClicked =
                  [this](std::function<void()> slot) { return clicked.connect(slot); },
              .connectBalloonTimeout =
                  [this](std::function<void()> slot) { return timedOut.connect(slot); },
              .downloadUrl = [this] { return downloadUrl; },
              .openBrowser =
                  [this](const std::wstring& url) {
                      opened.push_back(url);
                      return true;
                  },
              .now = [this] { return now; }}) {}

    // A new configuration; whether it signed the account out.
    bool Configure(const std::string& recommended, const std::string& required) {
        const mdl::RemoteSettings settings(Configuration(recommended, required));
        // A fresh action for each call, so a sign-out from an earlier configuration cannot leak
        // into this result.
        mdl::RemoteSettingsAction action;
        update.Check(settings, &action);
        if (action.signOut) {
            EXPECT_EQ(action.reason, mdl::SignOutReason::kNewerVersionRequired);
        }
        return action.signOut;
    }

    // A fixed point rather than the real time, so the elapsed minutes are exactly those a test
    // adds.
    std::chrono::system_clock::time_point now{std::chrono::hours(500000)};
    std::vector<std::wstring> balloons;
    std::vector<std::wstring> opened;
    std::wstring downloadUrl = L"https://lab.test/download/dialcraft";
    boost::signals2::signal<void()> clicked;
    boost::signals2::signal<void()> timedOut;
    // Declared last because its services capture this and use the members above: they are
    // constructed before it and still exist while it is destroyed.
    mdl::SoftwareUpdate update;
};

TEST_F(SoftwareUpdateTest, VersionsAreComparedAsTextInEitherDirection) {
    const struct {
        const char* recommended;
        const char* required;
        bool signOut;
        const wchar_t* shown;  // the start of the balloon's text; null: none
    } cases[] = {
        {"", "", false, nullptr},
        {"3.1.0.0", "3.1.0.0", false, nullptr},
        {"3.2.0.0", "3.1.0.0", false, L"Version 3.2.0.0 is now available.\nIt is recommended"},
        {"", "3.0.9.9", true, L"Version 3.0.9.9 is now available.\nYou must install"},
        {"3.2.0.0", "4.0.0.0", true, L"Version 4.0.0.0 is now available.\nYou must install"},
    };
    for (const auto& c : cases) {
        balloons.clear();
        // Without this the day's limit would hold back the recommended balloon of a later case,
        // since the clock stands still here.
        update.OnServerSettingChanged();
        EXPECT_EQ(Configure(c.recommended, c.required), c.signOut) << c.required;
        // Stops the test on a wrong count, which also keeps balloons[0] below from reading an
        // empty vector.
        ASSERT_EQ(balloons.size(), c.shown ? 1u : 0u) << c.recommended << " " << c.required;
        if (c.shown) {
            EXPECT_TRUE(balloons[0].starts_with(c.shown)) << c.required;
        }
        // Ends the wait, so the next case does not start with this one's balloon still up.
        timedOut();
    }
}

TEST_F(SoftwareUpdateTest, ARecommendedVersionIsShownOnceADayUnlessTheServerSettingsChanged) {
    const struct {
        std::chrono::minutes later;
        bool serverChanged;
        bool shown;
    } steps[] = {
        {0min, false, true},      // the first configuration
        {1min, false, false},     // within the day
        {1439min, false, false},  // 1440 whole minutes since the balloon: not more than a day
        {1min, false, true},      // 1441
        {10min, true, true},      // a server setting changed meanwhile
        {10min, false, false},
    };
    std::size_t expected = 0;
    for (const auto& step : steps) {
        // The steps add up: 0, 1, 1440 and 1441 minutes after the first balloon. The balloon at
        // 1441 restarts the day, and so does the one shown 10 minutes later because of the server
        // change, which is why the last step stays silent.
        now += step.later;
        if (step.serverChanged) update.OnServerSettingChanged();
        EXPECT_FALSE(Configure("3.2.0.0", ""));
        if (step.shown) ++expected;
        EXPECT_EQ(balloons.size(), expected) << step.later.count();
        // Leaves no balloon waiting, so the next step depends on the clock and the server change
        // alone.
        timedOut();
    }
}

TEST_F(SoftwareUpdateTest, ARequiredVersionIsShownOnEveryConfigurationEvenWhileOneWaits) {
    EXPECT_TRUE(Configure("", "4.0.0.0"));
    EXPECT_TRUE(update.IsBalloonWaiting());
    EXPECT_TRUE(Configure("", "4.0.0.0"));
    EXPECT_EQ(balloons.size(), 2u) << "a new configuration drops the waiting balloon first";
    // One slot after two balloons: the first balloon's connection was dropped, so a click is
    // handled once and not twice.
    EXPECT_EQ(clicked.num_slots(), 1u);
}

TEST_F(SoftwareUpdateTest, AClickOpensOnlyAWebDownloadPageAndEndsTheWait) {
    const struct {
        std::wstring url;
        bool opened;
    } cases[] = {
        {L"https://lab.test/download/dialcraft", true},
        {L"http://lab.test/dialcraft.deb", true},
        {L"file:///tmp/installer.sh", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        // The service reads this member when it is called, so changing it here is enough for the
        // existing update.
        downloadUrl = c.url;
        update.OnServerSettingChanged();
        Configure("3.2.0.0", "");
        ASSERT_TRUE(update.IsBalloonWaiting());
        // The signal runs its slots before returning, so the results can be checked at once
        // without an event loop.
        clicked();
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened) {
            EXPECT_EQ(opened[0], c.url);
        }
        EXPECT_FALSE(update.IsBalloonWaiting()) << c.url;
    }
    // A time-out ends the wait without opening anything.
    opened.clear();
    update.OnServerSettingChanged();
    Configure("3.2.0.0", "");
    timedOut();
    EXPECT_FALSE(update.IsBalloonWaiting());
    // With the wait over, a late click must find no slot that would still open the page.
    clicked();
    EXPECT_TRUE(opened.empty());
}

}  // namespace
