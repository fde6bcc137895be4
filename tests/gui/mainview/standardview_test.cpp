/*
 * Drives a real StandardView against fake services and checks its pages, its selected tab and its
 * keyboard focus while calls come and go. Page and strip makers are registered statically on the
 * view class before a view is built, so a test registers them, builds and shows the view, changes
 * the fake services or raises their signals, pumps the event loop and then reads the notebook. The
 * fixture's services outlive the views, so a call left in them is still there for the next view.
 * Tests with case tables end each case by calling TearDown themselves, which closes the view and
 * drops the makers.
 */
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/statline.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/fakecallchannel.h"
#include "toolkit/abstractpanel.h"
#include "views/menuids.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace {

using Slot = gui::StandardView::Slot;
using guitest::Pump;
using guitest::PumpUntil;

// Serves as tab text, as page key and as the list of slots to clear or check. Build looks slots up
// with at(), which throws for a slot without an entry here.
const std::map<Slot, std::wstring> kTitles = {
    {Slot::Contacts, L"Contacts"}, {Slot::Calls, L"Calls"}, {Slot::Log, L"Log"}};

// Public: the steps of the case tables reach into it.
class StandardViewTest : public testing::Test {
public:
    // Runs at the end of each table case and once more from the test framework, so it has to work
    // with no view left: the null check skips the close on a second run.
    void TearDown() override {
        // Makers are shared by all views, so one left registered would give the next case a page
        // it did not ask for. Some also hold references to a test's local variables and must not
        // be called after it.
        for (const auto& [slot, title] : kTitles) gui::StandardView::SetPageMaker(slot, {});
        gui::StandardView::SetStripMaker(gui::StandardView::Strip::Audio, {});
        if (view != nullptr) view->CloseForExit();
        view = nullptr;
        services.mainView = nullptr;
        // Closing finishes in the event loop. Waiting for the window list to empty keeps the old
        // view from overlapping with the next one.
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // Registers makers for `slots` in the order given (each page keyed by its title), then
    // builds and shows the view; `restored` takes up its stored state first, as at a start.
    void Build(const std::vector<Slot>& slots, bool restored = false) {
        for (const Slot slot : slots) {
            // Has to come before the view is laid out, since that is when the pages are made.
            gui::StandardView::SetPageMaker(
                slot, [slot](gui::AbstractView&, gui::TabControl& tabs) {
                    // The slot is captured by value because the maker runs after this loop has
                    // ended. The notebook is the page's parent and so deletes it.
                    return new gui::TabPage(&tabs, kTitles.at(slot), wxVERTICAL, kTitles.at(slot),
                                            L"", L"", wxBITMAP_TYPE_PNG);
                });
        }
        view = new gui::StandardView();
        services.mainView = view;
        view->BuildLayout();
        if (restored) view->RestoreState();
        view->Show();
        guitest::WaitShown(view);
    }

    // Registers a contacts page holding a text field, which `field` points to once it is built.
    static void MakeContactsWithField(wxTextCtrl*& field) {
        // The caller's pointer is captured by reference and written when the view is built, so it
        // must outlive the registration. Build must not be given Slot::Contacts after this, or its
        // plain page would take the slot.
        gui::StandardView::SetPageMaker(
            Slot::Contacts, [&field](gui::AbstractView&, gui::TabControl& tabs) {
                auto* page = new gui::TabPage(&tabs, L"Contacts", wxVERTICAL, L"", L"", L"",
                                              wxBITMAP_TYPE_PNG);
                field = new wxTextCtrl(page, wxID_ANY);
                return page;
            });
    }

    // Clicks the tab titled `title`, found where the notebook says it lies.
    bool ClickTab(const std::wstring& title) {
        // Returns false when no tab has the title or when no probed point hits it.
        gui::TabControl* tabs = view->GetTabControl();
        for (size_t i = 0; i < tabs->GetPageCount(); ++i) {
            if (tabs->GetPageText(i).ToStdWstring() != title) continue;
            // The tabs lie above the pages.
            const int pagesTop = tabs->GetPage(i)->GetPosition().y;
            // Probes every second pixel, column by column from the left, so the first hit lies on
            // the tab's left edge. The click goes 4 pixels further right, into the tab: a first
            // hit at x = 61 is clicked at x = 65.
            for (int x = 1; x < tabs->GetSize().x; x += 2) {
                for (int y = 1; y < pagesTop; y += 2) {
                    if (tabs->HitTest(wxPoint(x, y)) == static_cast<int>(i))
                        return guitest::Click(tabs, wxPoint(x + 4, y));
                }
            }
        }
        return false;
    }

    std::vector<std::wstring> TabTitles() const {
        std::vector<std::wstring> titles;
        gui::TabControl* tabs = view->GetTabControl();
        for (size_t i = 0; i < tabs->GetPageCount(); ++i)
            titles.push_back(tabs->GetPageText(i).ToStdWstring());
        return titles;
    }

    // With no page selected the index is wxNOT_FOUND, which must not be passed to GetPageText; the
    // result is then an empty string.
    std::wstring SelectedTitle() const {
        gui::TabControl* tabs = view->GetTabControl();
        const int selected = tabs->GetSelection();
        return selected == wxNOT_FOUND ? L"" : tabs->GetPageText(selected).ToStdWstring();
    }

    // Lives for the whole test, across several Build and TearDown rounds. TearDown resets mainView
    // but not the calls, so a test that adds calls clears them itself or carries them into its
    // next view on purpose.
    viewtest::TestViewServices services;
    // Not owned: a wxWidgets top-level window deletes itself after closing, so this is set to null
    // as soon as the close is asked for.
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

    // The check mark is set by this call, so it has to come before the menu item is read.
    view->CheckViewMenuItem();
    wxMenuItem* item = view->GetMenuBar()->FindItem(gui::menuid::kStandardView);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsChecked());
}

TEST_F(StandardViewTest, StatusCardsSitAboveTheSeparatorAcrossTheWholeWidth) {
    Build({});
    wxWindow* cards = wxWindow::FindWindowByName("ZiruDerWindow", view);
    ASSERT_NE(cards, nullptr);
    wxWindow* strip = cards->GetParent();
    // The view's own separator, beside the strip (the queue panel has lines of its own).
    wxWindow* line = nullptr;
    // Only direct siblings of the strip are searched. A search by name through the whole view
    // could return a line nested in some panel.
    for (wxWindow* sibling : strip->GetParent()->GetChildren()) {
        if (sibling->GetName() == "staticLine") line = sibling;
    }
    ASSERT_NE(line, nullptr);
    // Both positions are relative to the same parent, so they compare directly. The added 1 lets
    // the two touch: a strip from 40 with height 69 ends at 109, and a line at 109 passes while
    // one at 108 fails.
    EXPECT_LT(strip->GetPosition().y + strip->GetSize().y, line->GetPosition().y + 1);
    EXPECT_EQ(strip->GetSize().x, line->GetSize().x);
    EXPECT_GE(cards->GetSize().y, 69);
}

TEST_F(StandardViewTest, OnlyTheTopLevelViewKeepsTheServerDataFresh) {
    Build({});
    EXPECT_STRNE(view->GetRefresherState(), "Disabled");
    // Passing the first view as parent is what makes this one not top-level.
    auto* second = new gui::StandardView(view);
    EXPECT_STREQ(second->GetRefresherState(), "Disabled");
    second->Destroy();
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
        // The slots of this case as a set, so that both the page lookup and the requests below can
        // ask whether a slot should have a page.
        const std::set<Slot> present(c.registered.begin(), c.registered.end());
        for (const auto& [slot, title] : kTitles)
            EXPECT_EQ(view->GetPage(slot) != nullptr, present.contains(slot));

        // Each request selects its page when the slot has one and leaves the selection alone
        // otherwise.
        const struct {
            // The requests alternate between pages so that each has a change to make. In the case
            // without contacts the selection goes Log, Calls, Log, Calls, and the last request
            // leaves it on Calls.
            Slot slot;
            void (*request)(gui::StandardView&);
        } requests[] = {
            {Slot::Log, [](gui::StandardView& v) { v.ShowLog(); }},
            {Slot::Calls, [](gui::StandardView& v) { v.ShowCalls(); }},
            {Slot::Log, [](gui::StandardView& v) { v.ShowMissedCalls(); }},
            {Slot::Calls, [](gui::StandardView& v) { v.ShowCalls(); }},
            {Slot::Contacts, [](gui::StandardView& v) { v.ShowContacts(false); }},
        };
        for (const auto& r : requests) {
            const std::wstring before = SelectedTitle();
            r.request(*view);
            // A fixed wait, because a request for an absent slot has no change to wait for; a
            // late, wrong change would still show up within it.
            Pump(std::chrono::milliseconds(50));
            EXPECT_EQ(SelectedTitle(), present.contains(r.slot) ? kTitles.at(r.slot) : before)
                << kTitles.at(r.slot);
        }
        // Without this the "calls only" case would still have the makers for the log and the calls
        // from the case before.
        TearDown();
    }
}

// The notebook follows the calls: steps of calls arriving and ending (here or on the user's other
// devices), the user's choices and placed calls, each with the page it leaves selected.
TEST_F(StandardViewTest, TheNotebookShowsCallsWhileTheyLastAndReturnsToThePageItLeft) {
    using Step = std::function<void(StandardViewTest&)>;
    auto select = [](Slot slot) {
        return Step([slot](StandardViewTest& t) {
            t.view->GetTabControl()->SelectPage(t.view->GetPage(slot));
        });
    };
    // The call joins the list before the signal is raised, so a handler that looks at the current
    // calls finds it there.
    auto localCall = [](StandardViewTest& t) {
        auto call = std::make_shared<testsupport::FakeCallChannel>();
        t.services.calls.calls.push_back(call);
        t.services.calls.created(call);
    };
    // Ends the oldest call and needs at least one in the list. The local pointer keeps the call
    // alive while its handlers run, and the list is already shorter by then, so they see what
    // remains.
    auto localEnds = [](StandardViewTest& t) {
        auto call = t.services.calls.calls.front();
        t.services.calls.calls.erase(t.services.calls.calls.begin());
        t.services.calls.terminated(call);
    };
    // Calls on other devices exist here only as a count, changed before the signal for the same
    // reason as the local list.
    auto remoteCall = [](StandardViewTest& t) {
        ++t.services.remoteCalls;
        t.services.remoteCallCreated();
    };
    auto remoteEnds = [](StandardViewTest& t) {
        --t.services.remoteCalls;
        t.services.remoteCallRemoved();
    };
    // Only announces that a call was placed; no call is added, so the turn to Calls comes from the
    // notice alone.
    auto placed = [](StandardViewTest& t) { t.services.appState.NotifyCallPlaced(); };
    // Each step pairs an action with the tab expected after it. In the second-call case the first
    // call leaves Log, so Log is remembered; the user's Contacts in between does not replace it.
    // The first end leaves one call and stays on Calls, and the last end goes back to Log.
    const struct {
        const char* name;
        std::vector<std::pair<Step, std::wstring>> steps;
    } cases[] = {
        {"from the log and back",
         {{select(Slot::Log), L"Log"}, {localCall, L"Calls"}, {localEnds, L"Log"}}},
        {"a first call while Calls is selected remembers the contacts",
         {{select(Slot::Calls), L"Calls"}, {localCall, L"Calls"}, {localEnds, L"Contacts"}}},
        {"a second call keeps the page to return to",
         {{select(Slot::Log), L"Log"},
          {localCall, L"Calls"},
          {select(Slot::Contacts), L"Contacts"},
          {localCall, L"Calls"},
          {localEnds, L"Calls"},
          {localEnds, L"Log"}}},
        {"a call on another device keeps the calls in view",
         {{select(Slot::Log), L"Log"},
          {localCall, L"Calls"},
          {remoteCall, L"Calls"},
          {localEnds, L"Calls"},
          {remoteEnds, L"Log"}}},
        {"a page chosen meanwhile stays",
         {{localCall, L"Calls"}, {select(Slot::Log), L"Log"}, {localEnds, L"Log"}}},
        {"a placed call shows the calls", {{select(Slot::Log), L"Log"}, {placed, L"Calls"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build({Slot::Contacts, Slot::Calls, Slot::Log});
        EXPECT_EQ(SelectedTitle(), L"Contacts");
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].first(*this);
            // The view may react through queued events, so these are worked off before the
            // selection is read.
            guitest::Settle();
            EXPECT_EQ(SelectedTitle(), c.steps[i].second) << "step " << i;
        }
        // The cases here end the calls they start. A case that left one open would make the next
        // view open on Calls instead of Contacts.
        services.calls.calls.clear();
        services.remoteCalls = 0;
        TearDown();
    }
}

TEST_F(StandardViewTest, AViewBuiltDuringACallOpensOnTheCallsAndWithoutTheirPageChangesNothing) {
    // Added before the view exists and without a signal, so the view has to find the call by
    // itself while it is being built.
    services.calls.calls.push_back(std::make_shared<testsupport::FakeCallChannel>());
    Build({Slot::Contacts, Slot::Calls});
    EXPECT_EQ(SelectedTitle(), L"Calls");
    // Leaves the call in the services, so the view built next also comes up during a call, this
    // time with no Calls page to turn to.
    TearDown();

    Build({Slot::Contacts, Slot::Log});
    EXPECT_EQ(SelectedTitle(), L"Contacts");
    services.calls.created(services.calls.calls.front());
    services.appState.NotifyCallPlaced();
    guitest::Settle();
    EXPECT_EQ(SelectedTitle(), L"Contacts");
}

// The view comes back on the page it was closed on, as a user chose it; a page gone by then
// leaves the first one shown, and a call going on its Calls page.
TEST_F(StandardViewTest, TheNextViewShowsThePageTheLastWasClosedOn) {
    const struct {
        const char* name;
        std::vector<Slot> next;
        bool inCall;
        std::wstring shown;
        const char* screenshot;
    } cases[] = {
        {"the same pages",
         {Slot::Contacts, Slot::Calls, Slot::Log},
         false,
         L"Log",
         "standard-view-restored-log.png"},
        {"the log page gone",
         {Slot::Contacts, Slot::Calls},
         false,
         L"Contacts",
         "standard-view-restored-without-log.png"},
        {"a call going on",
         {Slot::Contacts, Slot::Calls, Slot::Log},
         true,
         L"Calls",
         "standard-view-restored-in-call.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first view of the case exists to store Log as the last page; the view under test is
        // the second one, built below.
        Build({Slot::Contacts, Slot::Calls, Slot::Log}, true);
        ASSERT_TRUE(ClickTab(L"Log"));
        ASSERT_TRUE(PumpUntil([this] { return SelectedTitle() == L"Log"; }));
        // Closed by hand instead of through TearDown so that the test stops if the view does not
        // go away. The pointer is cleared first, so the later TearDown will not close it twice.
        view->CloseForExit();
        view = nullptr;
        ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
        // Needed for the case without the log page: the maker registered for the first view would
        // otherwise bring the page back.
        for (const auto& [slot, title] : kTitles) gui::StandardView::SetPageMaker(slot, {});

        // Added after the first view has closed, so it can affect only the restored one.
        if (c.inCall)
            services.calls.calls.push_back(std::make_shared<testsupport::FakeCallChannel>());
        Build(c.next, true);
        EXPECT_EQ(SelectedTitle(), c.shown);
        services.calls.calls.clear();
        EXPECT_TRUE(
            guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / c.screenshot));
        TearDown();
    }
}

// The key codes of the key presses the whole program sees, as the application's filter does.
class KeyRecorder : public wxEventFilter {
public:
    // wxWidgets keeps a plain pointer to the filter, so the destructor has to remove it before the
    // object goes away.
    KeyRecorder() { wxEvtHandler::AddFilter(this); }
    ~KeyRecorder() override { wxEvtHandler::RemoveFilter(this); }
    // Sees events before their handlers do. Counting only the key-down event gives one entry per
    // press, as the character and key-up events of the same press are left out.
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_KEY_DOWN)
            pressed.push_back(static_cast<wxKeyEvent&>(event).GetKeyCode());
        // Lets the event go on to its normal handling, so recording does not change what a key
        // does.
        return Event_Skip;
    }
    std::vector<int> pressed;
};

// A window counts as inside itself, and a null window is inside nothing. The walk follows parents
// across top-level windows too, so a dialog owned by the view would also count.
bool Inside(const wxWindow* window, const wxWindow* ancestor) {
    for (; window != nullptr; window = window->GetParent()) {
        if (window == ancestor) return true;
    }
    return false;
}

TEST_F(StandardViewTest, TheActiveViewHoldsTheKeyboardFocusSoItsKeysReachTheProgram) {
    const struct {
        const char* name;
        bool pageWithField;  // the first page holds a text field
    } cases[] = {{"no pages", false}, {"a page with a field", true}};
    for (const auto& c : cases) {
        wxTextCtrl* field = nullptr;
        if (c.pageWithField) MakeContactsWithField(field);
        Build({});
        // Both conditions matter: keys go to the active window, and the lines below dereference
        // the focused window.
        ASSERT_TRUE(PumpUntil([&] { return view->IsActive() && wxWindow::FindFocus() != nullptr; }))
            << c.name << ": no focus owner";
        // The pointers as windows: a text control streams out its text.
        if (c.pageWithField)
            EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(field))
                << c.name << ": "
                << wxString(wxWindow::FindFocus()->GetClassInfo()->GetClassName()).ToStdString();
        else
            EXPECT_TRUE(Inside(wxWindow::FindFocus(), view)) << c.name;

        // Created for each case after the focus has settled, so it starts empty and records just
        // the press below.
        KeyRecorder keys;
        ASSERT_TRUE(guitest::PressKey(wxWindow::FindFocus(), WXK_RETURN)) << c.name;
        EXPECT_TRUE(PumpUntil([&] { return !keys.pressed.empty(); }, std::chrono::seconds(3)))
            << c.name << ": the key press was dropped";
        // Comparing the whole list also catches a key that arrives twice.
        EXPECT_EQ(keys.pressed, std::vector<int>{WXK_RETURN}) << c.name;
        TearDown();
    }
}

// The notebook's own turns to Calls and back, as a call starts and ends, leave the keyboard focus
// on a control the user holds beside the notebook (the audio strip's); a focus on the page the
// notebook hides goes along to the page shown.
TEST_F(StandardViewTest, TheNotebooksOwnTurnsLeaveTheFocusWhereTheUserHoldsIt) {
    // Declared outside the loop because the makers write to them by reference whenever a view is
    // built.
    wxButton* strip = nullptr;
    wxTextCtrl* field = nullptr;
    const struct {
        const char* name;
        bool onPage;  // the field on the contacts page holds the focus, else the strip's button
    } cases[] = {{"beside the notebook", false}, {"on the page hidden", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui::StandardView::SetStripMaker(
            gui::StandardView::Strip::Audio,
            [&strip](gui::AbstractView&, gui::AbstractPanel& parent) -> wxWindow* {
                strip = new wxButton(&parent, wxID_ANY, "Mute");
                return strip;
            });
        MakeContactsWithField(field);
        Build({Slot::Calls});
        ASSERT_TRUE(PumpUntil([this] { return view->IsActive(); }));
        // One branch is cast because a text control and a button pointer have no common type for
        // the conditional by themselves.
        wxWindow* held = c.onPage ? static_cast<wxWindow*>(field) : strip;
        held->SetFocus();
        // The call must not start before the focus is really there, or the later checks would
        // compare against a focus the user never held.
        ASSERT_TRUE(PumpUntil([held] { return wxWindow::FindFocus() == held; }));

        auto call = std::make_shared<testsupport::FakeCallChannel>();
        services.calls.calls.push_back(call);
        services.calls.created(call);
        guitest::Settle();
        EXPECT_EQ(SelectedTitle(), L"Calls");
        wxWindow* focus = wxWindow::FindFocus();
        // When its page is hidden the field cannot keep the focus. Which control on the shown page
        // takes it is left open, as long as it lies within the notebook.
        if (c.onPage)
            EXPECT_TRUE(focus != held && Inside(focus, view->GetTabControl()));
        else
            EXPECT_EQ(focus, held);

        // The list is emptied before the signal so that the view finds no call left and turns
        // back; the local pointer still holds the call for the signal.
        services.calls.calls.clear();
        services.calls.terminated(call);
        guitest::Settle();
        EXPECT_EQ(SelectedTitle(), L"Contacts");
        // Back on the contacts page the field the user left takes the focus again.
        EXPECT_EQ(wxWindow::FindFocus(), held);
        TearDown();
    }
}

TEST_F(StandardViewTest, ADialogOpenedAsTheViewComesUpKeepsTheFocus) {
    // Done by hand because Build waits until the view is shown, which would let its activation be
    // handled before the dialog exists.
    view = new gui::StandardView();
    services.mainView = view;
    view->BuildLayout();
    view->Show();
    // Opened before the view's own activation has been handled.
    auto* dialog = new wxDialog(view, wxID_ANY, "Question");
    auto* answer = new wxTextCtrl(dialog, wxID_ANY);
    dialog->Show();
    answer->SetFocus();
    guitest::WaitShown(dialog);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsActive(); }));
    // Gives the view's own delayed activation handling time to run, since that is the moment when
    // it could pull the focus away from the dialog.
    guitest::Settle();
    EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(answer));
    dialog->Destroy();
}

}  // namespace
