#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/toolbar.h>

#include "core/engine/signinfixture.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "orliskutils/textconversion.h"
#include "views/menuids.h"

namespace {

using namespace gui::menuid;

// The view follows a real account signing in to the lab and its registrar and signing out.
struct ViewSignInTest : signin::SignInTest {
    ViewSignInTest() {
        forward = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            services.lastEvent = event;
            services.accountEvents(event);
            seen.emplace_back(event->type, Enabled(kIntrude));
        });
        // A home page of the user's own: My home has something to open once signed in.
        services.homeUrl = L"https://intranet.test/home";
        view = new viewtest::TestView(false, true);
        services.mainView = view;
        view->BuildLayout();
        view->Show();
    }
    ~ViewSignInTest() override {
        view->CloseForExit();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    bool Enabled(int id) {
        return view != nullptr && view->GetMenuBar()->FindItem(id)->IsEnabled();
    }
    size_t SubmenuItems(int id) {
        return view->GetMenuBar()->FindItem(id)->GetSubMenu()->GetMenuItemCount();
    }
    // Hands the view the account's own configuration, as the program's services do.
    void ProvisionFromTheAccount() {
        services.remote = std::dynamic_pointer_cast<mdl::RemoteSettings>(
            account->GetRemoteSettingsManager()->GetRemoteSettings());
        ASSERT_NE(services.remote, nullptr);
        services.roles.clear();
        for (const mdl::RoleInfo& role : services.remote->GetRoles())
            services.roles.emplace_back(role.id, role.name);
        services.remoteUpdated();
    }

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    mdl::UserAccount::Connection forward;
    // Each event and whether the options of the next call were enabled once the view had taken
    // it.
    std::vector<std::pair<int, bool>> seen;
};

TEST_F(ViewSignInTest, CommandsFollowARealSignInAndSignOut) {
    EXPECT_FALSE(Enabled(kIntrude));
    ASSERT_TRUE(SignInAndAwait()) << Log();
    EXPECT_TRUE(Enabled(kIntrude));
    EXPECT_TRUE(Enabled(kCallAs));
    // No call yet to answer or hang up.
    EXPECT_FALSE(Enabled(kAnswer));
    EXPECT_FALSE(Enabled(kHangup));
    EXPECT_TRUE(Enabled(kRole));
    EXPECT_TRUE(view->GetToolBar()->GetToolEnabled(kMyHome));
    EXPECT_EQ(services.settings->GetInt(L"/general/last-login-attempt-successful"), 1);
    // Every step before the registration (configuration download included) left them off.
    ASSERT_FALSE(seen.empty());
    bool sawConfiguration = false;
    for (const auto& [type, optionsEnabled] : seen) {
        EXPECT_EQ(optionsEnabled, type == mdl::UserAccountEvent::kRegistered) << type;
        sawConfiguration |= type == mdl::UserAccountEvent::kGettingConfiguration;
    }
    EXPECT_TRUE(sawConfiguration);

    services.options.intrude = true;
    ASSERT_TRUE(SignOutAndAwait()) << Log();
    EXPECT_FALSE(Enabled(kIntrude));
    EXPECT_FALSE(Enabled(kRole));
    EXPECT_FALSE(view->GetToolBar()->GetToolEnabled(kMyHome));
    EXPECT_FALSE(services.options.intrude);
}

// The menus read what the lab provisions: more roles and answer places than the menus route
// stay within their ranges, and the service commands open the lab's own pages for the user.
TEST_F(ViewSignInTest, TheMenusFollowTheLabsConfiguration) {
    std::string roles, places;
    for (int i = 0; i < 250; ++i) {
        roles += std::string(i ? "," : "") + R"({"id": "r)" + std::to_string(i) +
                 R"(", "name": "Role )" + std::to_string(i) + R"("})";
    }
    for (int i = 0; i < 45; ++i) {
        places += std::string(i ? "," : "") + R"({"type": "p)" + std::to_string(i) +
                  R"(", "label": "Place )" + std::to_string(i) + R"(", "uri": "sip:p)" +
                  std::to_string(i) + R"(@lab.test"})";
    }
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "servicePages": true, "roles": [)" + roles +
                  R"(], "answerPlaces": [)" + places + "]}");
    ASSERT_TRUE(SignInAndAwait()) << Log();
    ProvisionFromTheAccount();
    view->GetMenuBar()->UpdateMenus();
    EXPECT_EQ(SubmenuItems(kRole), 200u);
    EXPECT_EQ(SubmenuItems(kCallAs), 200u);
    EXPECT_EQ(SubmenuItems(kCallWith), 41u);

    const struct {
        int id;
        const char* element;
    } pages[] = {{kInbox, "unified-messaging-url"},
                 {kScheduleMeet, "book-conference-url"},
                 {kCallRouting, "call-routing-url"},
                 {kOverrideNightmode, "nightmode-url"}};
    const std::string base = lab.BaseUrl();
    for (const auto& page : pages) {
        services.browserFrames.clear();
        view->GetMenuBar()->UpdateMenus();
        ASSERT_TRUE(Enabled(page.id)) << page.element;
        wxCommandEvent command(wxEVT_MENU, page.id);
        command.SetEventObject(view);
        view->ProcessWindowEvent(command);
        ASSERT_EQ(services.browserFrames.size(), 1u) << page.element;
        const std::string opened = orlisk::ToNarrowString(services.browserFrames[0].second);
        const std::string path = std::string("/pages/") + page.element;
        ASSERT_EQ(opened.rfind(base + path, 0), 0u) << opened;
        // Night mode's page is the server's own; the others name the user.
        if (page.id != kOverrideNightmode) {
            EXPECT_NE(opened.find("user=alice@"), std::string::npos) << opened;
        }
        EXPECT_NE(lab.Admin("GET", opened.substr(base.size()))
                      .find("<title>" + std::string(page.element)),
                  std::string::npos);
    }
}

}  // namespace
