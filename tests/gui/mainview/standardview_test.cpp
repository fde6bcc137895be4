#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/statline.h>
#include <wx/toolbar.h>

#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "views/menuids.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace {

using Slot = gui::StandardView::Slot;
using guitest::Pump;
using guitest::PumpUntil;

const std::map<Slot, std::wstring> kTitles = {
    {Slot::Contacts, L"Contacts"}, {Slot::Calls, L"Calls"}, {Slot::Log, L"Log"}};

class StandardViewTest : public testing::Test {
protected:
    void TearDown() override {
        for (const auto& [slot, title] : kTitles) gui::StandardView::SetPageMaker(slot, {});
        if (view != nullptr) view->CloseForExit();
        view = nullptr;
        services.mainView = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // Registers makers for `slots` in the order given, then builds and shows the view.
    void Build(const std::vector<Slot>& slots) {
        for (const Slot slot : slots) {
            gui::StandardView::SetPageMaker(
                slot, [slot](gui::StandardView&, gui::TabControl& tabs) {
                    return new gui::TabPage(&tabs, kTitles.at(slot), wxVERTICAL, L"", L"", L"",
                                            wxBITMAP_TYPE_PNG);
                });
        }
        view = new gui::StandardView();
        services.mainView = view;
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
    }

    std::vector<std::wstring> TabTitles() const {
        std::vector<std::wstring> titles;
        gui::TabControl* tabs = view->GetTabControl();
        for (size_t i = 0; i < tabs->GetPageCount(); ++i)
            titles.push_back(tabs->GetPageText(i).ToStdWstring());
        return titles;
    }

    std::wstring SelectedTitle() const {
        gui::TabControl* tabs = view->GetTabControl();
        const int selected = tabs->GetSelection();
        return selected == wxNOT_FOUND ? L"" : tabs->GetPageText(selected).ToStdWstring();
    }

    viewtest::TestViewServices services;
    gui::StandardView* view = nullptr;
};

TEST_F(StandardViewTest, IsTheStandardFrameWithItsBarsAndMinimumSize) {
    Build({});
    EXPECT_EQ(view->GetViewName(), L"Standard");
    EXPECT_EQ(view->GetTitle(), "Dialcraft");
    ASSERT_NE(view->GetToolBar(), nullptr);
    EXPECT_EQ(view->GetToolBar()->GetName(), "toolbar");
    EXPECT_NE(wxWindow::FindWindowByName("staticLine", view), nullptr);
    EXPECT_EQ(view->GetMinSize(), wxSize(370, 500));
    ASSERT_NE(view->GetTabControl(), nullptr);
    EXPECT_EQ(view->GetTabControl()->GetPageCount(), 0u);

    view->CheckViewMenuItem();
    wxMenuItem* item = view->GetMenuBar()->FindItem(gui::menuid::kStandardView);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsChecked());
}

TEST_F(StandardViewTest, StatusCardsSitAboveTheSeparatorAcrossTheWholeWidth) {
    Build({});
    wxWindow* cards = wxWindow::FindWindowByName("ZiruDerWindow", view);
    wxWindow* line = wxWindow::FindWindowByName("staticLine", view);
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(line, nullptr);
    wxWindow* strip = cards->GetParent();
    EXPECT_LT(strip->GetPosition().y + strip->GetSize().y, line->GetPosition().y + 1);
    EXPECT_EQ(strip->GetSize().x, line->GetSize().x);
    EXPECT_GE(cards->GetSize().y, 69);
}

TEST_F(StandardViewTest, PagesKeepTheirSlotsOrderAndRequestsForAbsentSlotsDoNothing) {
    const struct {
        const char* name;
        std::vector<Slot> registered;
        std::vector<std::wstring> tabs;
    } cases[] = {
        {"all, registered backwards",
         {Slot::Log, Slot::Calls, Slot::Contacts},
         {L"Contacts", L"Calls", L"Log"}},
        {"no contacts", {Slot::Log, Slot::Calls}, {L"Calls", L"Log"}},
        {"calls only", {Slot::Calls}, {L"Calls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.registered);
        EXPECT_EQ(TabTitles(), c.tabs);
        const std::set<Slot> present(c.registered.begin(), c.registered.end());
        for (const auto& [slot, title] : kTitles)
            EXPECT_EQ(view->GetPage(slot) != nullptr, present.contains(slot));

        // Each request selects its page when the slot has one and leaves the selection alone
        // otherwise.
        const struct {
            Slot slot;
            void (*request)(gui::StandardView&);
        } requests[] = {
            {Slot::Log, [](gui::StandardView& v) { v.ShowLog(); }},
            {Slot::Calls, [](gui::StandardView& v) { v.ShowCalls(); }},
            {Slot::Contacts, [](gui::StandardView& v) { v.ShowContacts(false); }},
        };
        for (const auto& r : requests) {
            const std::wstring before = SelectedTitle();
            r.request(*view);
            Pump(std::chrono::milliseconds(50));
            EXPECT_EQ(SelectedTitle(), present.contains(r.slot) ? kTitles.at(r.slot) : before)
                << kTitles.at(r.slot);
        }
        TearDown();
    }
}

}  // namespace
