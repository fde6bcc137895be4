/*
 * Checks the services that views use against the real objects behind them, with an account that
 * signs in to lab servers started for the test. The expected values are mostly read from the
 * account, the feature manager or the call manager at the same moment, so the tests hold whatever
 * the lab provisions. Before sign-in the services must already answer with empty results; signing
 * in brings the configuration and the registration, and the later steps depend on both. Network
 * answers arrive through the GLib loop, so Await is used wherever a result is not immediate.
 */
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appviewservices.h"
#include "app/featuremanager.h"
#include "baresipphone.h"
#include "calls/callmanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/settingsstorefolder.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// The views' services over alice's real account against the lab, with the real user settings
// store and feature manager of the program.
class AppViewServicesTest : public ::testing::Test {
protected:
    // The order of the members matters: alice is built over the loop and both servers, and the
    // features and calls over alice, so each is destroyed before what it refers to.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    testsupport::TempDir dir;
    // Both paths lie in the fresh temporary folder, so no settings installed on the machine reach
    // the test.
    AppSettings appSettings{{.installationFile = dir.Path() / "missing.dat",
                             .userFile = dir.Path() / "appsettings.dat"}};
    mdl::SettingsManager settings{testsupport::SettingsStoreOptions(dir.Path())};
    int viewsMade = 0;
    mdl::FeatureManager features{alice.Account().GetRemoteSettingsManager(), settings,
                                 [this](const std::wstring&) -> gui::AbstractView* {
                                     // Counts instead of creating a view; the test expects 0,
                                     // because asking which views are available must not make one.
                                     ++viewsMade;
                                     return nullptr;
                                 }};
    // Wired to the account as the program wires its own.
    mdl::CallManager calls{
        {.settings = &settings,
         .localCalls = [this] { return alice.Account().GetLocalCallManager(); },
         .myCalls = [] { return nullptr; },
         .callControl = [] { return nullptr; },
         .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
             // Fetched on each use and not stored, because the configuration arrives only with the
             // sign-in.
             return alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
         },
         .cards = {},
         .notices = nullptr}};
};

TEST_F(AppViewServicesTest, FollowTheAccountFromSignInToItsConfiguration) {
    // The services register themselves globally while they live. The inner scope ends that life
    // before the last check, which expects the earlier registration back.
    gui::IViewServices* before = gui::GetViewServices();
    {
        AppViewServices services({appSettings, settings, alice.Account(), features, calls});
        EXPECT_EQ(gui::GetViewServices(), &services);

        // Before the first configuration: an empty one, and no registration.
        ASSERT_NE(services.GetRemoteSettings(), nullptr);
        EXPECT_TRUE(services.GetPresenceRoles().empty());
        EXPECT_FALSE(services.IsRegistered());
        EXPECT_EQ(services.GetLastAccountEvent(), alice.Account().GetLastEvent());
        // Marks where the account's own record stood before the test connected. If it held 2
        // events then and 5 after the sign-in, the services must have passed on exactly the last
        // 3, in order.
        const size_t earlier = alice.AccountEvents().size();

        std::vector<int> events;
        int configurations = 0;
        auto eventsSeen = services.ConnectAccountEvent(
            [&](std::shared_ptr<mdl::UserAccountEvent> event) { events.push_back(event->type); });
        auto configurationsSeen = services.ConnectRemoteSettingsUpdated([&] { ++configurations; });

        std::string why;
        // Everything after this needs the registration and the configuration, so the test stops
        // here if the sign-in fails.
        ASSERT_TRUE(alice.SignIn(why)) << why;
        EXPECT_TRUE(services.IsRegistered());
        const std::vector<int>& all = alice.AccountEvents();
        EXPECT_EQ(events, std::vector<int>(all.begin() + static_cast<long>(earlier), all.end()));
        ASSERT_FALSE(events.empty());
        ASSERT_NE(services.GetLastAccountEvent(), nullptr);
        EXPECT_EQ(services.GetLastAccountEvent()->type, events.back());
        // At least one, as the sign-in may bring more than one update.
        EXPECT_GE(configurations, 1);
        // Compares the pointers: the services must hand out the account's current configuration
        // object itself.
        EXPECT_EQ(services.GetRemoteSettings(),
                  alice.Account().GetRemoteSettingsManager()->GetRemoteSettings());
        EXPECT_EQ(services.GetLocalCallManager(), alice.Account().GetLocalCallManager());

        const std::vector<int> views = features.GetAvailableViews();
        // The feature manager lists the views in a vector and the services in a set, so the vector
        // is converted and its order does not count.
        EXPECT_EQ(services.GetAvailableViews(), std::set<int>(views.begin(), views.end()));
        EXPECT_EQ(services.GetMainView(), nullptr);
        EXPECT_EQ(viewsMade, 0);

        // The account's contact list and remote calls as they stand; a sound that cannot play
        // throws for the view to log.
        EXPECT_EQ(services.GetRemoteCallCount(), 0u);
        mdl::IContactListManager* contacts = alice.Account().GetContactListManager();
        ASSERT_NE(contacts, nullptr);
        // Only the sizes are compared, each against the account's list at this moment, so the test
        // does not depend on which contacts the lab holds.
        EXPECT_EQ(services.GetListContacts().size(), contacts->GetRemoteContacts().size());
        EXPECT_EQ(services.GetLocalContacts().size(), contacts->GetLocalContacts().size());
        EXPECT_EQ(services.GetDirectEntry(), nullptr);
        EXPECT_THROW(services.PlaySound((dir.Path() / "missing.wav").wstring()), std::exception);
        EXPECT_EQ(services.GetApplicationName(), appSettings.GetApplicationName());
    }
    EXPECT_EQ(gui::GetViewServices(), before);
}

// The queue panel's login and logout go to the provisioned ACD login address with the account's
// credentials; only a 2xx answer counts, and the account tells of placed calls.
TEST_F(AppViewServicesTest, AccountRequestsReachTheLabWithTheAccountsCredentials) {
    // Built before the sign-in, so the login address below comes from a configuration that arrived
    // afterwards.
    AppViewServices services({appSettings, settings, alice.Account(), features, calls});
    std::string why;
    ASSERT_TRUE(alice.SignIn(why)) << why;
    const std::wstring acd = services.GetRemoteSettings()->GetAcdLoginUrl();
    ASSERT_FALSE(acd.empty());
    // Drops what the sign-in recorded, so the first and last entries read below belong to the two
    // requests.
    lab.ClearJournal();

    // Fails one request only: the login gets the 500 and must not report success, and the logout
    // after it gets the lab's normal answer.
    lab.ArmFault(R"({"path": "/api/acd/login", "status": 500, "times": 1})");
    const struct {
        std::wstring query;
        bool succeeds;
    } requests[] = {{L"login=sales", false}, {L"logout=sales", true}};
    for (const auto& r : requests) {
        bool succeeded = false;
        // Kept until the end of the iteration, so the request handle outlives both waits below.
        std::shared_ptr<void> request =
            services.SendAccountGet(acd + L"?" + r.query, [&] { succeeded = true; });
        const size_t before = lab.JournalEntriesUnder("/api/acd/login").size();
        alice.Await(
            [&] { return succeeded || lab.JournalEntriesUnder("/api/acd/login").size() > before; },
            10s);
        // The answer reaches the loop a moment after the lab journals the request.
        alice.Await([&] { return succeeded; }, r.succeeds ? 10s : 1s);
        EXPECT_EQ(succeeded, r.succeeds);
    }
    const auto journal = lab.JournalEntriesUnder("/api/acd/login");
    // The client may ask once without credentials and answer the lab's challenge.
    ASSERT_GE(journal.size(), 2u);
    // First and last are used in place of fixed positions, because a challenge can add entries
    // between them.
    EXPECT_EQ(journal.front().query, "login=sales");
    EXPECT_EQ(journal.back().query, "logout=sales");
    EXPECT_TRUE(journal.back().headers.contains("authorization"));

    int placed = 0;
    auto placedSeen = services.ConnectCallPlaced([&] { ++placed; });
    alice.Account().GetAppStateManager().NotifyCallPlaced();
    // Checked without running the loop, so the signal has to arrive within the notifying call.
    EXPECT_EQ(placed, 1);
}

// The Call menu's options are the call manager's: the next call it places carries them and
// the menu hears that they were reset.
TEST_F(AppViewServicesTest, TheViewsOptionsGoWithTheCallTheCallManagerPlaces) {
    // Set before alice signs in, so that her first configuration already carries it.
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "srtpSupport": "mandatory"})");
    e2e::BaresipPhone bob{registrar, {}};
    AppViewServices services({appSettings, settings, alice.Account(), features, calls});
    // The same object and not a copy, so what a view writes through the services is what the call
    // manager uses.
    EXPECT_EQ(&services.GetCallOptions(), calls.GetCallOptions());
    int resets = 0;
    const auto resetSeen = services.ConnectCallOptionsReset([&] { ++resets; });
    std::string why;
    ASSERT_TRUE(alice.SignIn(why)) << why;

    services.GetCallOptions().role = L"sales";
    services.GetCallOptions().bypassDiversion = true;
    calls.PlaceCall(sip::NameAddr(bob.Aor()), nullptr, nullptr, true);
    // The reset must already have happened when PlaceCall returns. The role is empty and the
    // bypass off again, so the next call does not inherit them.
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(services.GetCallOptions().role.empty());
    EXPECT_FALSE(services.GetCallOptions().bypassDiversion);

    mdl::ILocalCallManager& local = *alice.Account().GetLocalCallManager();
    // Stops the test if no call was made, as front() on an empty list would be undefined.
    ASSERT_EQ(local.GetCalls().size(), 1u);
    const auto call = local.GetCalls().front();
    EXPECT_TRUE(
        alice.Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob.LogTail();
    // Ends the call and waits until it is gone, so that none is still running when bob and the
    // services are destroyed.
    local.HangupAllCalls();
    EXPECT_TRUE(alice.Await([&] { return local.GetCallsCount() == 0; }, 20s)) << bob.LogTail();
}

}  // namespace
