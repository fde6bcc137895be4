#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/toplevel.h>

#include "app/featuremanager.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "views/standardview.h"

namespace viewtest {

// Starts the standard view through the feature manager, picks `command` from its View menu and
// checks that the `View` named `name` replaces it, checked in the menu; `shown` acts on it before
// it closes. The stored view name then starts a second feature manager, as the program's next
// start does, and `restarted` checks the view it brings back.
template <typename View>
void SwitchViewAndRestart(TestViewServices& services, const std::wstring& name, int command,
                          const std::function<gui::AbstractView*()>& makeView,
                          const std::function<void(View&)>& shown,
                          const std::function<void(View&)>& restarted) {
    const auto make = [&](const std::wstring& wanted) -> gui::AbstractView* {
        gui::AbstractView* made = wanted == name ? makeView() : new gui::StandardView();
        services.mainView = made;
        return made;
    };
    services.views = {0, 1, 2};
    {
        mdl::FeatureManager features{nullptr, *services.settings, make};
        features.StartView(L"Standard", true);
        guitest::WaitShown(features.GetView());
        EXPECT_TRUE(features.OnViewCommand(command));
        ASSERT_TRUE(guitest::PumpUntil([&] { return features.GetView() != nullptr; }));
        auto* view = dynamic_cast<View*>(features.GetView());
        ASSERT_NE(view, nullptr);
        guitest::WaitShown(view);
        EXPECT_TRUE(view->GetMenuBar()->FindItem(command)->IsChecked());
        shown(*view);
        features.CloseView();
        ASSERT_TRUE(guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    }
    EXPECT_EQ(services.settings->GetString(L"/general/view"), name);
    mdl::FeatureManager again{nullptr, *services.settings, make};
    again.StartView(services.settings->GetString(L"/general/view"), true);
    auto* view = dynamic_cast<View*>(again.GetView());
    ASSERT_NE(view, nullptr);
    guitest::WaitShown(view);
    restarted(*view);
    again.CloseView();
}

}  // namespace viewtest
