// The main views over the program's own pages and strips, on alice's account signed in to the lab
// and its registrar: the search-or-dial field, the contacts page, the call log and, where the view
// shows one, the call list. The views' operations reach the contact and the call the user picked
// and the field's text. Writes view-pages-<view>.png.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "calls/calllistpanel.h"
#include "calls/callstabpage.h"
#include "calls/dialcontrolpanel.h"
#include "contacts/contactentry.h"
#include "contacts/contactlistwindow.h"
#include "contacts/contactstabpage.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/contact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/settings/appsettings.h"
#include "headlessphone.h"
#include "history/calllogservices.h"
#include "history/logtabpage.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toolkit/textctrlex.h"
#include "views/attendantview.h"
#include "views/attendantviewtabcontrol.h"
#include "views/attendantviewtabpanel.h"
#include "views/premiumattendantview.h"
#include "views/premiumattendantviewtabcontrol.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using Slot = gui::StandardView::Slot;
using Strip = gui::StandardView::Strip;

// Each view, how it is made and where its parts are.
struct ViewCase {
    const char* name;
    std::function<gui::AbstractView*()> make;
    // The view's contacts page and call list; null where it has none.
    std::function<gui::ContactsTabPage*(gui::AbstractView&)> contacts;
    std::function<gui::CallListWindow*(gui::AbstractView&)> calls;
};

// A null page stays null through the cast, as does a page of another class, so the test's
// ASSERT_NE on the contacts page reports either case instead of crashing on it.
gui::ContactsTabPage* AsContacts(gui::TabPage* page) {
    return dynamic_cast<gui::ContactsTabPage*>(page);
}

// The first window of type T below `window`, depth first; null when there is none.
template <typename T>
T* Find(wxWindow* window) {
    // A child is tested before its own children are searched, so an outer match wins over one
    // nested inside it, and an earlier branch is exhausted before the next sibling is looked at.
    // The starting window itself is not a candidate.
    for (wxWindow* child : window->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (auto* found = Find<T>(child)) return found;
    }
    return nullptr;
}

// The static_casts in a row hold because a row's accessors are handed the view that the same row's
// `make` returned. Passing a view to another row's accessors would be undefined behaviour.
const ViewCase kViews[] = {
    {"standard", [] { return new gui::StandardView(); },
     [](gui::AbstractView& v) {
         return AsContacts(static_cast<gui::StandardView&>(v).GetPage(Slot::Contacts));
     },
     [](gui::AbstractView& v) {
         auto* page = dynamic_cast<gui::CallsTabPage*>(
             static_cast<gui::StandardView&>(v).GetPage(Slot::Calls));
         return page != nullptr ? page->GetCallListPanel()->GetCallListWindow() : nullptr;
     }},
    {"attendant", [] { return new gui::AttendantView(); },
     [](gui::AbstractView& v) {
         return AsContacts(
             static_cast<gui::AttendantView&>(v).GetTabPanel()->GetTabControl()->GetContactsPage());
     },
     [](gui::AbstractView& v) -> gui::CallListWindow* {
         // Found by walking the window tree rather than through a page slot as in the standard
         // view. A layout without the panel gives null, which the test takes to mean that the view
         // has no call list.
         auto* panel = Find<gui::CallListPanel>(&v);
         return panel != nullptr ? panel->GetCallListWindow() : nullptr;
     }},
    {"premium", [] { return new gui::PremiumAttendantView(); },
     [](gui::AbstractView& v) {
         return AsContacts(static_cast<gui::PremiumAttendantViewTabControl*>(v.GetTabControl())
                               ->GetContactsPage());
     },
     [](gui::AbstractView&) -> gui::CallListWindow* { return nullptr; }},
};

// SetUp signs alice in and registers makers that build the program's real pages and strips over
// her managers. A test then runs Open and Close around each view, so one account and one set of
// makers serve several views in turn. The test services stand in for the application and hand the
// views alice's calls and contact list.
class ViewPagesTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Everything below takes managers from the signed-in account, so the sign-in comes first.
        // If it fails, the assertion leaves SetUp, the test body is skipped and TearDown still
        // runs, which works because `view` is still null.
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        // The services follow their own fake call manager by default. Without this line the view
        // would ask the fake for its calls while the real call rings at alice.
        services.localCalls = &alice.CallManager();
        services.contactList = alice.Account().GetContactListManager();
        ASSERT_NE(services.contactList, nullptr);
        appSettings = std::make_unique<AppSettings>(
            AppSettings::Options{dir.Path() / "appsettings.dat", dir.Path() / "user.dat"});
        // The makers capture this by value: they run after SetUp has returned, when a reference to
        // the local would dangle.
        const gui::CallListWindow::Services calls{
            .localCalls = &alice.CallManager(),
            .cards = cards,
            .localRows = {.localCalls = &alice.CallManager(), .cards = cards},
            .remoteRows = {.localCalls = &alice.CallManager(), .userId = L"alice"}};
        gui::StandardView::SetStripMaker(
            Strip::Dial, [](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
                return new gui::DialControlPanel(&view, &parent, nullptr);
            });
        gui::StandardView::SetStripMaker(
            Strip::CallList,
            [calls](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
                return new gui::CallListPanel(&view, &parent, calls);
            });
        gui::StandardView::SetPageMaker(
            Slot::Calls, [calls](gui::AbstractView& view, gui::TabControl& tabs) -> gui::TabPage* {
                return new gui::CallsTabPage(&view, &tabs, calls);
            });
        // This maker captures `this` and reads the members when the page is made, so `services`
        // and `appSettings` must be set up by then and the maker must not outlive the fixture.
        gui::StandardView::SetPageMaker(
            Slot::Contacts, [this](gui::AbstractView&, gui::TabControl& tabs) -> gui::TabPage* {
                gui::ContactListWindow::Services contacts;
                contacts.contacts = services.contactList;
                contacts.settings = services.settings.get();
                contacts.appSettings = appSettings.get();
                contacts.account = &alice.Account();
                contacts.cards = cards;
                return new gui::ContactsTabPage(&tabs, contacts);
            });
        gui::StandardView::SetPageMaker(
            Slot::Log, [this](gui::AbstractView&, gui::TabControl& tabs) -> gui::TabPage* {
                return new gui::LogTabPage(
                    &tabs, gui::CallLogServices{.eventLog = alice.Account().GetEventLogManager(),
                                                .account = &alice.Account(),
                                                .cards = cards,
                                                .makeContactSearch = {}});
            });
    }
    // The order matters. The view goes first because its pages hold pointers to alice's managers.
    // The makers are static state that would survive the fixture while pointing into it, so they
    // are replaced with empty ones. Last, the calls are hung up and given up to ten seconds to
    // leave the call manager.
    void TearDown() override {
        Close();
        for (const Strip strip : {Strip::Dial, Strip::CallList})
            gui::StandardView::SetStripMaker(strip, {});
        for (const Slot slot : {Slot::Contacts, Slot::Calls, Slot::Log})
            gui::StandardView::SetPageMaker(slot, {});
        alice.CallManager().HangupAllCalls();
        alice.Await([this] { return alice.CallManager().GetCallsCount() == 0; }, 10s);
    }

    // `services.mainView` is set before BuildLayout, so a part that asks for the main view while
    // it is being built gets this one. The state is restored once the layout exists and before the
    // window shows.
    void Open(const ViewCase& c) {
        view = c.make();
        services.mainView = view;
        view->BuildLayout();
        view->RestoreState();
        view->Show();
        guitest::WaitShown(view);
    }
    // Runs at the end of each pass and again from TearDown, so it must accept a null view. The
    // view is closed rather than deleted, as wxWidgets destroys top-level windows later from the
    // event loop. Pumping until none is left keeps windows of one view out of the next pass.
    void Close() {
        if (view != nullptr) view->CloseForExit();
        view = nullptr;
        services.mainView = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    gui::TextCtrlEx* DialField() const {
        auto* panel = Find<gui::DialControlPanel>(view);
        return panel != nullptr ? panel->GetField() : nullptr;
    }

    // A SIPp caller that rings alice through the registrar until she answers or it times out.
    void StartCaller() {
        // The filled-in scenario and the log go to the fixture's temporary folder. The test leaves
        // the call unanswered, so this one call has to keep ringing through every pass over
        // kViews.
        const auto scenario = dir.Path() / "caller.xml";
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/acd_caller_uac.xml", {{"HEADERS", ""}},
                                         scenario);
        caller = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = testsupport::SippClientArguments(scenario, registrar.TcpPort(), "alice",
                                                     registrar.Domain(), 60s),
            .workingDirectory = dir.Path(),
            .logFile = dir.Path() / "caller.log"});
    }

    // Members are destroyed in reverse order, and that order carries weight: the caller's process
    // goes first, then the services that point into alice, then alice, and only after her the
    // registrar, the lab server and the event loop she was built on.
    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, e2e::HeadlessPhone::Options{}};
    viewtest::TestViewServices services;
    std::unique_ptr<AppSettings> appSettings;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    // Not owned here: wxWidgets deletes the window after Close, which is why the pointer is reset
    // there.
    gui::AbstractView* view = nullptr;
    std::unique_ptr<testsupport::ChildProcess> caller;
};

// A typed number's row is the contact the view reports once the user is on it, the field empties
// on the view's command, the missed calls bring the call log forward, and a ringing call's row in
// the view's call list is the call it reports.
TEST_F(ViewPagesTest, TheViewsReportThePickedContactAndCallAndClearTheirField) {
    StartCaller();
    ASSERT_TRUE(alice.Await([&] { return alice.CallManager().GetCallsCount() == 1; }, 30s))
        << caller->LogTail();
    // The wait above ended with a count of exactly one, so front() exists and is the caller's
    // call. Holding the shared pointer keeps the channel alive for the comparisons in later
    // passes.
    const std::shared_ptr<mdl::ILocalCallChannel> ringing = alice.CallManager().GetCalls().front();
    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(c.name);
        Open(c);
        gui::ContactsTabPage* contacts = c.contacts(*view);
        ASSERT_NE(contacts, nullptr);
        // Nothing is picked in a fresh view. This also depends on the previous pass having emptied
        // the search, since the contact list manager is shared between the views.
        EXPECT_TRUE(view->GetCurrentContact().expired());
        EXPECT_TRUE(view->GetSelectedContact().expired());

        gui::TextCtrlEx* field = DialField();
        ASSERT_NE(field, nullptr);
        // ChangeValue sets the text without sending a text event, so the search is started by hand
        // on the next line. The text still matters: it is what ClearDialField has to remove later.
        field->ChangeValue(L"+46 70 1234567");
        services.contactList->Search(L"+46 70 1234567");
        gui::ContactListWindow* list = contacts->GetList();
        ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() > 0; }, 10s));
        gui::ContactEntry* typed = nullptr;
        // The list may hold entries that are not contacts, for which the cast gives null. The loop
        // stops at the first contact, and with none in the list `typed` ends as null and fails the
        // assertion.
        for (gui::ListEntry* entry : list->GetItems()) {
            typed = dynamic_cast<gui::ContactEntry*>(entry);
            if (typed != nullptr) break;
        }
        ASSERT_NE(typed, nullptr);
        view->ShowContacts(false);
        list->SetCurrentItem(typed);
        const auto current = view->GetCurrentContact().lock();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current, typed->GetContact());
        // The current contact is checked at once after SetCurrentItem, while the selected one is
        // given up to five seconds of event handling to catch up.
        EXPECT_TRUE(PumpUntil([&] { return view->GetSelectedContact().lock() == current; }, 5s));
        // The rows update in place: the list keeps them and the one picked.
        view->RefreshContactRows();
        EXPECT_EQ(view->GetCurrentContact().lock(), current);

        view->ClearDialField();
        EXPECT_EQ(field->GetValue(), "");

        // The missed calls are the call log's, which comes forward with them.
        view->ShowMissedCalls();
        EXPECT_NE(dynamic_cast<gui::LogTabPage*>(view->GetTabControl()->GetCurrentTabPage()),
                  nullptr);

        // The premium row has no call list, so its view must report no call even though one is
        // ringing. The other two must report the very channel taken from the call manager,
        // compared by pointer.
        gui::CallListWindow* calls = c.calls(*view);
        if (calls == nullptr) {
            EXPECT_EQ(view->GetSelectedLocalCall(), nullptr);
            EXPECT_EQ(view->GetCurrentLocalCall(), nullptr);
        } else {
            view->ShowCalls();
            ASSERT_TRUE(PumpUntil([&] { return calls->GetLocalCallCount() == 1; }, 10s));
            // The list holds exactly one local call by now, so the first row can stand for the
            // ringing call. Focusing before the row arrives would pick nothing.
            calls->FocusFirstRow();
            EXPECT_EQ(view->GetCurrentLocalCall(), ringing);
            EXPECT_TRUE(PumpUntil([&] { return view->GetSelectedLocalCall() == ringing; }, 5s));
        }
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(
            guitest::ArtefactFolder() / (std::string("view-pages-") + c.name + ".png")));
        // The search belongs to the account's manager and outlasts the view. Left in place, it
        // would carry the typed number's row into the next pass.
        services.contactList->Search(L"");
        Close();
    }
}

}  // namespace
