// The premium attendant view with its web page served by the lab (plain HTTP, as the page's
// default address is), calls on the test's call manager and the View menu's start.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/webview.h>

#include "app/featuremanager.h"
#include "browser/premiumattendanttabpage.h"
#include "engine/core/settingschangeset.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "mainview/viewswitch.h"
#include "support/fakecallchannel.h"
#include "support/labserverprocess.h"
#include "toolkit/abstractpanel.h"
#include "views/menuids.h"
#include "views/premiumattendantview.h"
#include "views/premiumattendantviewtabcontrol.h"
#include "views/standardview.h"
#include "views/tabpage.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using Slot = gui::StandardView::Slot;

class PremiumAttendantViewTest : public testing::Test {
protected:
    PremiumAttendantViewTest() {
        for (const auto& [slot, title] :
             std::map<Slot, std::wstring>{{Slot::Contacts, L"Contacts"}, {Slot::Log, L"History"}}) {
            gui::StandardView::SetPageMaker(slot, [title](gui::AbstractView&,
                                                          gui::TabControl& tabs) {
                return new gui::TabPage(&tabs, title, wxVERTICAL, L"", L"", L"", wxBITMAP_TYPE_PNG);
            });
        }
        gui::PremiumAttendantViewTabControl::SetPageMaker([this](gui::TabControl& tabs) {
            return new gui::PremiumAttendantTabPage(&tabs, PageAddress());
        });
    }
    ~PremiumAttendantViewTest() override {
        Close();
        for (const Slot slot : {Slot::Contacts, Slot::Log})
            gui::StandardView::SetPageMaker(slot, {});
        gui::PremiumAttendantViewTabControl::SetPageMaker({});
        gui::StandardView::SetStripMaker(gui::StandardView::Strip::Audio, {});
    }

    std::wstring PageAddress() const {
        const std::string address = lab.PlainBaseUrl() + "/premium-attendant/";
        return {address.begin(), address.end()};
    }
    void Start() {
        view = new gui::PremiumAttendantView();
        services.mainView = view;
        view->BuildLayout();
        view->RestoreState();
        view->Show();
        guitest::WaitShown(view);
    }
    void Close() {
        if (view != nullptr) view->CloseForExit();
        view = nullptr;
        services.mainView = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    gui::PremiumAttendantViewTabControl* Tabs() const {
        return static_cast<gui::PremiumAttendantViewTabControl*>(view->GetTabControl());
    }
    std::wstring Selected() const {
        const int selected = Tabs()->GetSelection();
        return selected == wxNOT_FOUND ? L"" : Tabs()->GetPageText(selected).ToStdWstring();
    }
    void Select(const std::wstring& title) {
        for (size_t i = 0; i < Tabs()->GetPageCount(); ++i)
            if (Tabs()->GetPageText(i) == title) Tabs()->SetSelection(i);
    }
    std::shared_ptr<testsupport::FakeCallChannel> CallArrives(const std::wstring& name) {
        auto call = std::make_shared<testsupport::FakeCallChannel>(name);
        services.calls.calls.push_back(call);
        services.calls.created(call);
        return call;
    }
    void CallEnds(const std::shared_ptr<testsupport::FakeCallChannel>& call) {
        std::erase(services.calls.calls, call);
        services.calls.terminated(call);
    }

    testsupport::LabServerProcess lab;
    viewtest::TestViewServices services;
    gui::PremiumAttendantView* view = nullptr;
};

// The lab's page loads in the first tab, whose label stays "Premium Attendant" when the page's own
// title arrives; the contacts and history pages follow, and there is no Attendant menu.
TEST_F(PremiumAttendantViewTest, TheLabsPageLoadsUnderItsFixedLabel) {
    Start();
    ASSERT_EQ(Tabs()->GetPageCount(), 3u);
    EXPECT_EQ(Tabs()->GetPageText(1), "Contacts");
    EXPECT_EQ(Tabs()->GetPageText(2), "History");
    EXPECT_EQ(Selected(), L"Premium Attendant");
    auto* page = dynamic_cast<gui::PremiumAttendantTabPage*>(Tabs()->GetPremiumPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(
        PumpUntil([&] { return page->GetWebView()->GetCurrentTitle() == "Lab switchboard"; }, 30s))
        << page->GetWebView()->GetCurrentTitle() << " at " << page->GetWebView()->GetCurrentURL();
    EXPECT_EQ(Tabs()->GetPageText(0), "Premium Attendant");
    EXPECT_EQ(view->GetMenuBar()->FindMenu(_("&Attendant")), wxNOT_FOUND);
    EXPECT_FALSE(lab.JournalEntriesUnder("/premium-attendant/").empty());
    // The page paints once WebKit is done with it.
    EXPECT_TRUE(PumpUntil([&] { return !page->GetWebView()->IsBusy(); }, 30s));
    EXPECT_TRUE(guitest::WaitTextPainted(page->GetWebView()));
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "premium-attendant-view.png"));
}

// A call brings the web page forward; the end of the last call leaves a page the user chose during
// the calls, except the contacts page, which gives way to the page shown before them (the web page
// when that was the contacts page).
TEST_F(PremiumAttendantViewTest, CallsBringTheWebPageAndTheirEndGoesBack) {
    struct Case {
        const char* name;
        std::wstring before;  // the page shown when the first call comes
        std::wstring during;  // the page the user picks during the calls; empty: none
        std::wstring after;   // the page shown once the last call ended
    };
    const Case cases[] = {
        {"from contacts, back on contacts", L"Contacts", L"Contacts", L"Premium Attendant"},
        {"from history, staying on the page", L"History", L"", L"Premium Attendant"},
        {"from history, back on contacts", L"History", L"Contacts", L"History"},
        {"from history, choosing history", L"History", L"History", L"History"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.before);
        auto first = CallArrives(L"first");
        EXPECT_EQ(Selected(), L"Premium Attendant");
        if (!c.during.empty()) Select(c.during);
        auto second = CallArrives(L"second");
        EXPECT_EQ(Selected(), L"Premium Attendant");
        if (!c.during.empty()) Select(c.during);
        CallEnds(first);
        EXPECT_EQ(Selected(), c.during.empty() ? L"Premium Attendant" : c.during);
        CallEnds(second);
        EXPECT_EQ(Selected(), c.after);
    }
}

// The notebook's own turns as a call starts and ends leave the keyboard focus on a control the
// user holds beside the notebook (the audio strip's).
TEST_F(PremiumAttendantViewTest, CallsLeaveTheFocusOnTheControlTheUserHoldsBesideTheNotebook) {
    wxButton* strip = nullptr;
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::Audio,
        [&strip](gui::AbstractView&, gui::AbstractPanel& parent) -> wxWindow* {
            strip = new wxButton(&parent, wxID_ANY, "Mute");
            return strip;
        });
    Start();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(PumpUntil([this] { return view->IsActive(); }));
    Select(L"History");
    strip->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == strip; }));

    auto call = CallArrives(L"first");
    guitest::Settle();
    EXPECT_EQ(Selected(), L"Premium Attendant");
    EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(strip));
    // From the contacts page, chosen during the call, the end goes back to the history.
    Select(L"Contacts");
    strip->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == strip; }));
    CallEnds(call);
    guitest::Settle();
    EXPECT_EQ(Selected(), L"History");
    EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(strip));
}

// A call placed from the program brings the web page forward; a search leaves the history page
// where it stands and brings the contacts page otherwise.
TEST_F(PremiumAttendantViewTest, PlacedCallsAndSearchesPickTheirPages) {
    Start();
    Select(L"Contacts");
    services.appState.NotifyCallPlaced();
    EXPECT_EQ(Selected(), L"Premium Attendant");
    view->ShowLog();
    EXPECT_EQ(Selected(), L"History");
    view->ShowCalls();
    EXPECT_EQ(Selected(), L"Premium Attendant");
    view->ShowContacts(false);
    EXPECT_EQ(Selected(), L"Contacts");
}

// The View menu's choice starts the view through the feature manager, and the next start of the
// program, from the stored view name, brings it back.
TEST_F(PremiumAttendantViewTest, OpensFromTheViewMenuAndAgainAfterARestart) {
    viewtest::SwitchViewAndRestart<gui::PremiumAttendantView>(
        services, L"PremiumAttendant", gui::menuid::kPremiumAttendantView,
        [] { return new gui::PremiumAttendantView(); }, [](gui::PremiumAttendantView&) {},
        [](gui::PremiumAttendantView&) {});
}

}  // namespace
