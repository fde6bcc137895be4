// The attendant view as the application builds it: its splitter, notebook and width rules, over a
// test's services and over an account signed in to the lab, whose configuration changes there.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/splitter.h>

#include <boost/make_shared.hpp>

#include "app/featuremanager.h"
#include "core/engine/signinfixture.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "mainview/viewswitch.h"
#include "presence/zirudermanager.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/splitterwindow.h"
#include "views/attendantview.h"
#include "views/attendantviewtabcontrol.h"
#include "views/menuids.h"
#include "views/standardview.h"
#include "views/tabpage.h"

namespace {

using guitest::PumpUntil;
using Slot = gui::StandardView::Slot;

// Pages and a call list that stand for the other subsystems' in the view's slots.
class AttendantMakers {
public:
    AttendantMakers() {
        for (const auto& [slot, title] :
             std::map<Slot, std::wstring>{{Slot::Contacts, L"Contacts"}, {Slot::Log, L"History"}}) {
            gui::StandardView::SetPageMaker(slot, [title](gui::AbstractView&,
                                                          gui::TabControl& tabs) {
                return new gui::TabPage(&tabs, title, wxVERTICAL, L"", L"", L"", wxBITMAP_TYPE_PNG);
            });
        }
        gui::StandardView::SetStripMaker(
            gui::StandardView::Strip::CallList,
            [](gui::AbstractView&, gui::AbstractPanel& parent) -> wxWindow* {
                auto* list = new wxPanel(&parent, wxID_ANY);
                list->SetBackgroundColour(*wxWHITE);
                return list;
            });
    }
    ~AttendantMakers() {
        for (const Slot slot : {Slot::Contacts, Slot::Log})
            gui::StandardView::SetPageMaker(slot, {});
        gui::StandardView::SetStripMaker(gui::StandardView::Strip::CallList, {});
    }
};

std::wstring SelectedTitle(gui::TabControl* tabs) {
    const int selected = tabs->GetSelection();
    return selected == wxNOT_FOUND ? L"" : tabs->GetPageText(selected).ToStdWstring();
}

// The view over the test's services; `Start` builds, restores and shows it as the application does.
template <class Base>
class AttendantFixture : public Base {
protected:
    ~AttendantFixture() override { Close(); }

    void Start() {
        view = new gui::AttendantView(registry);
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
    gui::TabControl* Tabs() const { return view->GetTabControl(); }

    AttendantMakers makers;
    viewtest::TestViewServices services;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::AttendantView* view = nullptr;
};

using AttendantViewTest = AttendantFixture<testing::Test>;

// The sash stands at 460 pixels, or where the user left it; the notebook holds the contacts page,
// then the history page, and the view has the Attendant menu.
TEST_F(AttendantViewTest, TheSashStandsAtItsDefaultOrWhereItWasLeft) {
    struct Case {
        const char* name;
        int stored;  // -1: nothing stored
        int sash;
    };
    for (const Case& c : {Case{"default", -1, 460}, Case{"stored", 530, 530}}) {
        SCOPED_TRACE(c.name);
        if (c.stored != -1)
            mdl::SettingsChangeSet(*services.settings, 1).SetInt(L"/view/Attendant/sash", c.stored);
        Start();
        EXPECT_TRUE(PumpUntil([&] { return view->GetSplitter()->GetSashPosition() == c.sash; }))
            << view->GetSplitter()->GetSashPosition();
        ASSERT_EQ(Tabs()->GetPageCount(), 2u);
        EXPECT_EQ(Tabs()->GetPageText(0), "Contacts");
        EXPECT_EQ(Tabs()->GetPageText(1), "History");
        EXPECT_EQ(SelectedTitle(Tabs()), L"Contacts");
        EXPECT_NE(view->GetMenuBar()->FindMenu(_("&Attendant")), wxNOT_FOUND);
        EXPECT_GE(view->GetMinSize().x, 750);
        if (c.stored == -1) {
            guitest::AwaitPainted();
            ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                                  "attendant-view.png"));
        }
        Close();
    }
}

// The view's requests select their page; without a history page the history request changes
// nothing.
TEST_F(AttendantViewTest, RequestsSelectTheirPagesAndAMissingPageChangesNothing) {
    Start();
    view->ShowLog();
    EXPECT_EQ(SelectedTitle(Tabs()), L"History");
    view->ShowContacts(false);
    EXPECT_EQ(SelectedTitle(Tabs()), L"Contacts");
    Close();

    gui::StandardView::SetPageMaker(Slot::Log, {});
    Start();
    EXPECT_EQ(Tabs()->GetPageCount(), 1u);
    view->ShowLog();
    view->ShowHistoryPage();
    view->ShowMissedCalls();
    EXPECT_EQ(SelectedTitle(Tabs()), L"Contacts");
}

// The View menu's choice starts the view through the feature manager, and the next start of the
// program, from the stored view name, brings it back.
TEST_F(AttendantViewTest, OpensFromTheViewMenuAndAgainAfterARestart) {
    viewtest::SwitchViewAndRestart<gui::AttendantView>(
        services, L"Attendant", gui::menuid::kAttendantView,
        [this] { return new gui::AttendantView(registry); },
        [](gui::AttendantView& shown) { shown.GetSplitter()->SetSashPosition(500); },
        [](gui::AttendantView& shown) {
            EXPECT_TRUE(PumpUntil([&] { return shown.GetSplitter()->GetSashPosition() == 500; }))
                << shown.GetSplitter()->GetSashPosition();
        });
}

// Over an account signed in to the lab: the configuration the lab changes reaches the view at the
// refresh, and a search in the account's contact list brings the contacts page forward.
struct AttendantViewLabTest : AttendantFixture<signin::SignInTest> {
    AttendantViewLabTest() {
        forward = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            services.lastEvent = event;
            services.accountEvents(event);
        });
        updated = account->GetRemoteSettingsManager()->ConnectUpdated(
            [this](const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                   mdl::RemoteSettingsAction*) {
                ++downloads;
                services.remote = std::dynamic_pointer_cast<mdl::RemoteSettings>(
                    account->GetRemoteSettingsManager()->GetRemoteSettings());
                services.remoteUpdated();
            });
    }

    mdl::UserAccount::Connection forward;
    mdl::IRemoteSettingsManager::Connection updated;
    int downloads = 0;
};

TEST_F(AttendantViewLabTest, ProvisionedCollaborationWidensTheWindow) {
    // A life under an hour is refreshed at half its length, 300 s at the soonest.
    lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice", "expires": 400})");
    ASSERT_TRUE(SignInAndAwait()) << Log();
    Start();
    EXPECT_LT(view->GetMinSize().x, 1050);
    const int before = downloads;
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "expires": 400, "features": ["collaboration"]})");
    loop.AdvanceBy(std::chrono::seconds(301));
    ASSERT_TRUE(loop.RunUntil([&] { return downloads > before; }, std::chrono::seconds(30)));
    EXPECT_EQ(view->GetMinSize().x, 1050);
    EXPECT_TRUE(PumpUntil([&] { return view->GetSize().x >= 1050; })) << view->GetSize().x;
}

TEST_F(AttendantViewLabTest, AContactSearchBringsTheContactsPageForward) {
    services.contactList = account->GetContactListManager();
    ASSERT_TRUE(SignInAndAwait()) << Log();
    Start();
    view->ShowLog();
    ASSERT_EQ(SelectedTitle(Tabs()), L"History");
    services.contactList->Search(L"bob");
    EXPECT_EQ(SelectedTitle(Tabs()), L"Contacts");
}

}  // namespace
