// The standard view served as the program serves its views, over alice's account signed in to the
// lab through its presence server (kamailio): the own presence role the lab publishes checks the
// view's Role and Call As items, the Role menu publishes another one, and a call on alice's desk
// phone (SIPp publishing its dialog state) takes the view to its Calls tab and back.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>

#include "app/appviewservices.h"
#include "app/featuremanager.h"
#include "calls/callmanager.h"
#include "core/engine/signinfixture.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "kit/guienvironment.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/settingsstorefolder.h"
#include "support/sippserver.h"
#include "views/menuids.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace {

using namespace std::chrono_literals;
using Slot = gui::StandardView::Slot;

class ViewAccountServicesTest : public signin::SignInTest {
protected:
    ViewAccountServicesTest() {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        store.Load();
        mdl::SettingsChangeSet(store, 0).SetBool(L"/notifications/remote-calls-visual", true);
        for (const auto& [slot, title] :
             {std::pair{Slot::Contacts, L"Contacts"}, std::pair{Slot::Calls, L"Calls"}}) {
            gui::StandardView::SetPageMaker(slot, [title](gui::AbstractView&,
                                                          gui::TabControl& tabs) {
                return new gui::TabPage(&tabs, title, wxVERTICAL, L"", L"", L"", wxBITMAP_TYPE_PNG);
            });
        }
        view = new gui::StandardView();
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
    }
    ~ViewAccountServicesTest() override {
        view->CloseForExit();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        for (const Slot slot : {Slot::Contacts, Slot::Calls})
            gui::StandardView::SetPageMaker(slot, {});
    }

    // Serves the GUI, the account's loop and its virtual clock until `done`.
    bool Wait(const std::function<bool()>& done) {
        for (int i = 0; i < 1500; ++i) {
            if (done()) return true;
            loop.RunUntil(done, 20ms);
            guitest::Pump(20ms);
            loop.AdvanceBy(10ms);
        }
        return done();
    }
    // The label of the checked item of the submenu of `id`; empty when none is checked.
    std::wstring Checked(int id) {
        view->GetMenuBar()->UpdateMenus();
        for (wxMenuItem* item : view->GetMenuBar()->FindItem(id)->GetSubMenu()->GetMenuItems())
            if (item->IsChecked()) return item->GetItemLabelText().ToStdWstring();
        return L"";
    }
    std::wstring SelectedTab() const {
        gui::TabControl* tabs = view->GetTabControl();
        const int selected = tabs->GetSelection();
        return selected == wxNOT_FOUND ? L"" : tabs->GetPageText(selected).ToStdWstring();
    }

    testsupport::KamailioPresenceServer presence;
    AppSettings appSettings{{.installationFile = dir.Path() / "missing.dat",
                             .userFile = dir.Path() / "appsettings.dat"}};
    mdl::SettingsManager store{testsupport::SettingsStoreOptions(dir.Path() / "store")};
    mdl::FeatureManager features{account->GetRemoteSettingsManager(), store,
                                 [](const std::wstring&) -> gui::AbstractView* { return nullptr; }};
    mdl::CallManager calls{
        {.settings = &store,
         .localCalls = [this] { return account->GetLocalCallManager(); },
         .myCalls = [] { return nullptr; },
         .callControl = [] { return nullptr; },
         .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
             return account->GetRemoteSettingsManager()->GetRemoteSettings();
         },
         .cards = {},
         .notices = nullptr}};
    AppViewServices services{{appSettings, store, *account, features, calls}};
    gui::StandardView* view = nullptr;
};

TEST_F(ViewAccountServicesTest, TheOwnRoleAndCallsOnOtherDevicesReachTheViewsMenusAndTabs) {
    ASSERT_TRUE(SignInWithoutGruuAndAwait()) << presence.Process().LogTail();
    // The lab provisions the roles Sales and Support.
    ASSERT_TRUE(Wait([&] { return services.GetPresenceRoles().size() == 2; }));

    std::vector<std::wstring> told;
    const auto roleSeen =
        services.ConnectRoleChanged([&](const std::wstring& role) { told.push_back(role); });
    lab.Admin("POST", "/_admin/presence/alice", R"({"activity": "available", "role": "support"})");
    ASSERT_TRUE(Wait([&] { return services.GetPresenceRole() == L"support"; }))
        << presence.Process().LogTail();
    EXPECT_EQ(told, std::vector<std::wstring>{L"support"});
    EXPECT_EQ(Checked(gui::menuid::kCallAs), L"Support");
    EXPECT_EQ(Checked(gui::menuid::kRole), L"Support");

    // The Role menu publishes the role the user picks; the view checks it once it is back.
    wxCommandEvent pick(wxEVT_MENU, gui::menuid::kRoleFirst);
    pick.SetEventObject(view);
    view->ProcessWindowEvent(pick);
    ASSERT_TRUE(Wait([&] { return services.GetPresenceRole() == L"sales"; }))
        << presence.Process().LogTail();
    EXPECT_EQ(told, (std::vector<std::wstring>{L"support", L"sales"}));
    EXPECT_EQ(Checked(gui::menuid::kCallAs), L"Sales");
    EXPECT_EQ(Checked(gui::menuid::kRole), L"Sales");

    ASSERT_EQ(SelectedTab(), L"Contacts");
    bool sawCalls = false;
    bool flashed = false;
    testsupport::ChildProcess desk(testsupport::ChildProcess::Options{
        .argv =
            testsupport::SippClientArguments(SIPP_SCENARIO_DIR "/publish_dialog_info_uac.xml",
                                             presence.TcpPort(), "alice", presence.Domain(), 30s),
        .workingDirectory = dir.Path(),
        .logFile = dir.Path() / "sipp-desk.log"});
    bool shot = false;
    ASSERT_TRUE(Wait([&] {
        if (services.GetRemoteCallCount() == 1) {
            sawCalls |= SelectedTab() == L"Calls";
            flashed |= view->IsFlashing();
        }
        // The view as the user sees it while the desk phone's call lasts.
        if (sawCalls && !shot)
            shot = guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                             "view-remote-call.png");
        return sawCalls && flashed;
    })) << presence.Process().LogTail();
    EXPECT_TRUE(shot);

    // The desk phone's call ends: the view goes back to the tab it came from.
    ASSERT_TRUE(Wait([&] { return services.GetRemoteCallCount() == 0; }))
        << presence.Process().LogTail();
    EXPECT_EQ(desk.Wait(20s), 0);
    EXPECT_EQ(SelectedTab(), L"Contacts");
    EXPECT_FALSE(view->IsFlashing());
}

}  // namespace
