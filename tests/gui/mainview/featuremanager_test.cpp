#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/menu.h>

#include "app/featuremanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "views/menuids.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;

std::string Configuration(const std::string& userSettings, const std::string& configuration) {
    return "<user-info><user-settings><user-id>alice</user-id>" + userSettings +
           "</user-settings><configuration-settings>" + configuration +
           "</configuration-settings></user-info>";
}

std::string Features(const std::vector<std::string>& names) {
    std::string features = "<features>";
    for (const std::string& name : names)
        features += "<feature><name>" + name + "</name><enabled>true</enabled></feature>";
    return features + "</features>";
}

class FeatureManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // The application object routes the View menu's choices to the feature manager.
        wxTheApp->Bind(wxEVT_MENU, &FeatureManagerTest::OnViewCommand, this,
                       gui::menuid::kStandardView, gui::menuid::kPremiumAttendantView);
        views = features.ConnectAvailableViewsChanged([this] {
            const auto available = features.GetAvailableViews();
            services.views = {available.begin(), available.end()};
            services.featuresChanged();
        });
    }
    void TearDown() override {
        wxTheApp->Unbind(wxEVT_MENU, &FeatureManagerTest::OnViewCommand, this,
                         gui::menuid::kStandardView, gui::menuid::kPremiumAttendantView);
        features.CloseView();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    void OnViewCommand(wxCommandEvent& event) {
        if (!features.OnViewCommand(event.GetId())) event.Skip();
    }
    bool Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(features.GetView());
        return features.GetView()->ProcessWindowEvent(event);
    }
    void Update(const std::string& document) {
        const mdl::RemoteSettings old;
        features.OnRemoteSettingsUpdated(mdl::RemoteSettings(document), old, nullptr);
    }

    viewtest::TestViewServices services;
    std::vector<std::wstring> made;
    mdl::FeatureManager features{nullptr, *services.settings, [this](const std::wstring& name) {
                                     made.push_back(name);
                                     auto* view =
                                         new viewtest::TestView(name != L"Standard", false);
                                     services.mainView = view;
                                     return view;
                                 }};
    mdl::IFeatureManager::Connection views;
};

TEST_F(FeatureManagerTest, StartsTheNamedViewBuiltRestoredAndShown) {
    {
        mdl::SettingsChangeSet stored(*services.settings, 1);
        stored.SetInt(L"/view/Standard/w", 640);
        stored.SetInt(L"/view/Standard/h", 480);
    }
    features.StartView(L"NoSuchView", true);
    EXPECT_EQ(made, std::vector<std::wstring>{L"Standard"});
    EXPECT_EQ(features.GetViewName(), L"Standard");
    gui::AbstractView* view = features.GetView();
    ASSERT_NE(view, nullptr);
    guitest::WaitShown(view);
    EXPECT_NE(view->GetMenuBar(), nullptr);
    EXPECT_EQ(view->GetSize(), wxSize(640, 480));
    EXPECT_TRUE(view->IsShown());
    EXPECT_EQ(services.settings->GetString(L"/general/view"), L"Standard");
}

TEST_F(FeatureManagerTest, TheViewMenuSwitchesViewsThroughTheFeatureManager) {
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    const struct {
        int id;
        std::wstring name;
    } cases[] = {{gui::menuid::kAttendantView, L"Attendant"},
                 {gui::menuid::kAcdView, L"ACD"},
                 {gui::menuid::kPremiumAttendantView, L"PremiumAttendant"},
                 {gui::menuid::kStandardView, L"Standard"}};
    for (const auto& c : cases) {
        const size_t before = made.size();
        EXPECT_TRUE(Command(c.id));
        EXPECT_EQ(features.GetView(), nullptr);
        ASSERT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
        EXPECT_EQ(made.size(), before + 1);
        EXPECT_EQ(made.back(), c.name);
        EXPECT_EQ(services.settings->GetString(L"/general/view"), c.name);
        ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.GetCount() == 1; }));
    }
    // The current view's own entry changes nothing.
    const size_t before = made.size();
    EXPECT_TRUE(Command(gui::menuid::kStandardView));
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(made.size(), before);

    // A rebuild of the same view replaces its window.
    features.StartViewAsync(L"Standard");
    EXPECT_EQ(features.GetView(), nullptr);
    ASSERT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
    EXPECT_EQ(made.size(), before + 1);

    features.CloseView();
    EXPECT_EQ(features.GetView(), nullptr);
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
}

TEST_F(FeatureManagerTest, TheProvisionedViewsShapeTheViewMenu) {
    features.StartView(L"Standard", true);
    services.views = {0, 1, 2};
    services.featuresChanged();
    wxMenu* viewMenu = features.GetView()->GetMenuBar()->GetMenu(2);
    EXPECT_EQ(viewMenu->GetMenuItemCount(), 8u);

    int changes = 0;
    auto counted = features.ConnectAvailableViewsChanged([&changes] { ++changes; });
    Update(Configuration("", "<acd-view enabled=\"false\"/>"));
    EXPECT_EQ(features.GetAvailableViews(), std::vector<int>{1});
    EXPECT_EQ(viewMenu->GetMenuItemCount(), 6u);
    EXPECT_NE(viewMenu->FindItem(gui::menuid::kAttendantView), nullptr);
    EXPECT_EQ(viewMenu->FindItem(gui::menuid::kAcdView), nullptr);
    Update(Configuration("", "<acd-view enabled=\"false\"/>"));
    EXPECT_EQ(changes, 1);
    Update(Configuration("", ""));
    EXPECT_EQ(features.GetAvailableViews(), (std::vector<int>{0, 1}));
    EXPECT_EQ(changes, 2);
}

TEST_F(FeatureManagerTest, ProvisionedFeatureFlagsReachTheUserSettings) {
    struct Case {
        const char* name;
        std::string document;
        bool changed;
        bool directoryFields, transferBypass, presenceApi, logApi2;
    };
    const Case cases[] = {
        {"nothing provisioned", Configuration("", ""), true, false, false, false, false},
        {"again nothing", Configuration("", ""), false, false, false, false, false},
        {"features on",
         Configuration(
             Features({"directoryFields", "transferDiversionBypass", "scheduledPresence", "cti"}),
             "<comm-log-url>https://lab.test/log</comm-log-url>"),
         true, true, true, true, true},
        {"the same again",
         Configuration(
             Features({"directoryFields", "transferDiversionBypass", "scheduledPresence", "cti"}),
             "<comm-log-url>https://lab.test/log</comm-log-url>"),
         false, true, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(features.ApplyProvisionedFlags(mdl::RemoteSettings(c.document)), c.changed)
            << c.name;
        EXPECT_EQ(services.settings->GetBool(L"/configuration/directoryFields", false),
                  c.directoryFields)
            << c.name;
        EXPECT_EQ(services.settings->GetBool(L"/configuration/transferDiversionBypass", false),
                  c.transferBypass)
            << c.name;
        EXPECT_EQ(services.settings->GetPresenceApi(false), c.presenceApi) << c.name;
        EXPECT_EQ(services.settings->GetLogApi2(false), c.logApi2) << c.name;
    }
    // Without the call control feature, call control is switched off and that counts.
    {
        mdl::SettingsChangeSet on(*services.settings, 1);
        on.SetInt(L"/general/enable-call-control", 1);
    }
    EXPECT_TRUE(features.ApplyProvisionedFlags(mdl::RemoteSettings(
        Configuration(Features({"directoryFields", "transferDiversionBypass", "scheduledPresence"}),
                      "<comm-log-url>https://lab.test/log</comm-log-url>"))));
    EXPECT_FALSE(services.settings->IsCallControlEnabled());
}

}  // namespace
