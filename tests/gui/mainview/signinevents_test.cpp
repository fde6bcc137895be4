#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/toolbar.h>

#include "core/engine/signinfixture.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "views/menuids.h"

namespace {

using namespace gui::menuid;

// The view follows a real account signing in to the lab and its registrar and signing out.
struct ViewSignInTest : signin::SignInTest {
    ViewSignInTest() {
        forward = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            services.lastEvent = event;
            services.accountEvents(event);
            seen.emplace_back(event->type, Enabled(kAnswer));
        });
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

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    mdl::UserAccount::Connection forward;
    // Each event and whether Answer was enabled once the view had taken it.
    std::vector<std::pair<int, bool>> seen;
};

TEST_F(ViewSignInTest, CommandsFollowARealSignInAndSignOut) {
    EXPECT_FALSE(Enabled(kAnswer));
    ASSERT_TRUE(SignInAndAwait()) << Log();
    EXPECT_TRUE(Enabled(kAnswer));
    EXPECT_TRUE(Enabled(kHangup));
    EXPECT_TRUE(Enabled(kRole));
    EXPECT_TRUE(view->GetToolBar()->GetToolEnabled(kMyHome));
    EXPECT_EQ(services.settings->GetInt(L"/general/last-login-attempt-successful"), 1);
    // Every step before the registration (configuration download included) left them off.
    ASSERT_FALSE(seen.empty());
    bool sawConfiguration = false;
    for (const auto& [type, answerEnabled] : seen) {
        EXPECT_EQ(answerEnabled, type == mdl::UserAccountEvent::kRegistered) << type;
        sawConfiguration |= type == mdl::UserAccountEvent::kGettingConfiguration;
    }
    EXPECT_TRUE(sawConfiguration);

    services.options.intrude = true;
    ASSERT_TRUE(SignOutAndAwait()) << Log();
    EXPECT_FALSE(Enabled(kAnswer));
    EXPECT_FALSE(Enabled(kRole));
    EXPECT_FALSE(view->GetToolBar()->GetToolEnabled(kMyHome));
    EXPECT_FALSE(services.options.intrude);
}

}  // namespace
