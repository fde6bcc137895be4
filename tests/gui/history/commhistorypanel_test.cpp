// The history tab and its panel under Xvfb over alice's account signed in to the lab: the filter
// buttons (pressed state, tooltips, the service's filter and the lab's queries), the empty texts,
// delete all with its confirmation, the 403 card, starting and stopping with the tab, and the
// typed number called from the tab. Writes history-empty-{all,missed,inbox}.png and
// history-403.png.
#include <gtest/gtest.h>

#include <wx/tglbtn.h>
#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

#include "calls/icallmanager.h"
#include "engine/account/useraccount.h"
#include "engine/history/icommhistorymanager.h"
#include "headlessphone.h"
#include "history/commhistorylistwindow.h"
#include "history/commhistorylogtabpage.h"
#include "history/commhistorypanel.h"
#include "historytestrow.h"
#include "kit/frametest.h"
#include "kit/recordingcallmanager.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/emptylistitem.h"
#include "toolkit/messagedialog.h"
#include "toolkit/statictextex.h"
#include "views/tabcontrol.h"

namespace {

using namespace std::chrono_literals;
using gui::CommHistoryPanel;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::RecordingCallManager;
using mdl::ICommHistoryManager;

// SetUp signs alice in before anything else, because the services the history page is built with
// are filled from her account. It then builds a tab control with a Contacts page ahead of the
// history page, so a test starts with the history list inactive and brings it up itself through
// ShowHistoryTab.
struct CommHistoryTabTest : guitest::FrameTest {
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        // A failed sign-in leaves SetUp here and gtest skips the test body, but TearDown still
        // runs, with the page and tab pointers still null.
        ASSERT_TRUE(alice.SignIn(why)) << why;
        history = alice.Account().GetCommHistoryManager();
        // The services must be complete before the page is constructed below, since they are
        // handed to its constructor.
        services.history = history;
        services.cache = alice.Account().GetVcardCache();
        services.cards = cards;
        services.account = &alice.Account();
        services.calls = &calls;
        frame->SetSize(wxSize(520, 640));
        new gui::ZiruDerPanel(cards, panel, sizer, wxHORIZONTAL);
        auto* owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
        tabs = new gui::TabControl(owner);
        other = new gui::TabPage(tabs, L"Contacts", wxVERTICAL, L"", L"", L"", wxBITMAP_TYPE_PNG);
        page = new gui::CommHistoryLogTabPage(tabs, services, &historytest::MakeRow);
        ShowFrame();
    }
    void TearDown() override {
        // A test that stopped early can leave its delete dialog open, and OpenDialog in the next
        // test would then find that one. wxWidgets queues a destroyed top-level window for later
        // deletion instead of deleting it at once, which is why the list can be walked while its
        // windows are destroyed.
        for (wxWindow* window : wxTopLevelWindows) {
            if (window != frame) window->Destroy();
        }
        FrameTest::TearDown();
    }

    CommHistoryPanel& Panel() const { return *page->GetPanel(); }
    gui::CommHistoryListWindow& List() const { return *Panel().GetListWindow(); }
    // The cast gives null when the id is not found or belongs to another kind of window. Callers
    // dereference the result unchecked, so an id has to be one of the panel's three filter
    // buttons.
    wxToggleButton* Toggle(int id) const {
        return dynamic_cast<wxToggleButton*>(Panel().FindWindow(id));
    }
    wxWindow* DeleteButton() const { return Panel().FindWindow(CommHistoryPanel::kDeleteButtonId); }
    // Six is the number of entries the lab's log holds for alice, and the delete test counts on
    // the same number. A failed ASSERT returns from this helper only, so the calling test records
    // the failure and still goes on.
    void ShowHistoryTab() {
        tabs->SelectPage(page);
        ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 6; }, 10s));
    }
    // Counts the journal entries since the last ClearJournal whose method is equal and whose query
    // contains the given text. An empty text is found in every query, so Requests("GET") counts
    // all fetches, while Requests("GET", "itemType=VOICEMAIL") counts only the inbox ones.
    std::size_t Requests(const std::string& method, const std::string& query = "") {
        std::size_t count = 0;
        for (const auto& entry : lab.JournalEntriesUnder("/api/commlog/"))
            count += entry.method == method && entry.query.find(query) != std::string::npos;
        return count;
    }
    // The panel opens the dialog itself and the test gets no pointer to it, so it is looked up
    // among the top-level windows. Null means no dialog is open, which the tests poll for both
    // before and after an answer.
    MessageDialog* OpenDialog() {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<MessageDialog*>(window)) return dialog;
        }
        return nullptr;
    }
    // Hands the dialog a button event with the wanted id directly, so no button has to be located
    // or hit with the mouse. The dialog is on its way out afterwards, so the pointer should not be
    // used again.
    void Answer(MessageDialog* box, int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(click);
        guitest::Settle();
    }
    // A list without an empty item and an empty item with a blank label both read as an empty
    // string.
    std::wstring EmptyText() const {
        gui::EmptyListItem* empty = List().GetEmptyItem();
        return empty == nullptr ? L"" : empty->GetText()->GetLabel().ToStdWstring();
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    // Members are constructed from top to bottom and destroyed in reverse. The loop, the lab and
    // the registrar therefore have to stand above alice, who is built from them and has to go
    // before them.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    RecordingCallManager calls;
    // This and the tab pointers below are filled in SetUp and never deleted here: the history
    // manager comes from the account, and the pages belong to their parent windows.
    ICommHistoryManager* history = nullptr;
    gui::HistoryServices services;
    gui::TabControl* tabs = nullptr;
    gui::TabPage* other = nullptr;
    gui::CommHistoryLogTabPage* page = nullptr;
};

TEST_F(CommHistoryTabTest, EachFilterButtonPressesItselfSetsTheFilterAndNamesWhatDeleteRemoves) {
    ShowHistoryTab();
    EXPECT_TRUE(Toggle(CommHistoryPanel::kAllButtonId)->GetValue());
    EXPECT_EQ(DeleteButton()->GetToolTipText(), "Delete all items");
    EXPECT_TRUE(DeleteButton()->IsEnabled());
    const struct {
        int button;
        ICommHistoryManager::FilterState filter;
        const char* label;
        const char* tooltip;
        const char* query;  // what the fetch of the new filter asks the lab for
    } cases[] = {
        {CommHistoryPanel::kMissedButtonId, ICommHistoryManager::FILTER_MISSED, "Missed calls",
         "Delete missed calls", "itemType=MISSED_CALL"},
        {CommHistoryPanel::kInboxButtonId, ICommHistoryManager::FILTER_INBOX, "Inbox",
         "Delete inbox items", "itemType=VOICEMAIL"},
        {CommHistoryPanel::kAllButtonId, ICommHistoryManager::FILTER_ALL, "All", "Delete all items",
         ""},
    };
    // The table ends with All so that each click changes the filter, since the tab starts on All,
    // and so that All is the pressed button for the repeat click after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared before the click, so that the fetch found below can only come from this round.
        lab.ClearJournal();
        wxToggleButton* button = Toggle(c.button);
        EXPECT_EQ(button->GetLabel(), c.label);
        ClickOn(button);
        // All three buttons are checked after each click: the clicked one must be down and the
        // other two must have come up.
        for (const int id : {CommHistoryPanel::kAllButtonId, CommHistoryPanel::kMissedButtonId,
                             CommHistoryPanel::kInboxButtonId}) {
            EXPECT_EQ(Toggle(id)->GetValue(), id == c.button) << id;
        }
        EXPECT_EQ(history->GetFilter(), c.filter);
        EXPECT_EQ(DeleteButton()->GetToolTipText(), c.tooltip);
        // For All the query text is empty and matches any GET, so that round shows only that a
        // fetch took place, not what it asked for.
        EXPECT_TRUE(PumpUntil([&] { return Requests("GET", c.query) >= 1; }, 5s));
    }

    // The pressed button again: it stays pressed and nothing is fetched.
    lab.ClearJournal();
    ClickOn(Toggle(CommHistoryPanel::kAllButtonId));
    EXPECT_TRUE(Toggle(CommHistoryPanel::kAllButtonId)->GetValue());
    // Something that must not happen cannot be waited for, so the loop runs for a fixed time to
    // let a wrong fetch reach the journal before it is counted.
    Pump(300ms);
    EXPECT_EQ(Requests("GET"), 0u);
}

TEST_F(CommHistoryTabTest, DeleteAllAsksFirstAndOnlyYesDeletesThenEachFilterSaysItIsEmpty) {
    ShowHistoryTab();
    const struct {
        const char* answer;
        int id;
    } refusals[] = {{"No", wxID_NO}, {"closing", wxID_CANCEL}};
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.answer);
        ClickOn(DeleteButton());
        ASSERT_TRUE(PumpUntil([&] { return OpenDialog() != nullptr; }, 3s));
        MessageDialog* box = OpenDialog();
        EXPECT_EQ(box->GetTitle(), "Delete");
        // The cancel id only marks the round that closes the window; it is never sent as a button.
        // Closing has to count as a refusal just as No does.
        if (refusal.id == wxID_CANCEL)
            box->Close();
        else
            Answer(box, refusal.id);
        ASSERT_TRUE(PumpUntil([&] { return OpenDialog() == nullptr; }, 3s));
        // The journal is not cleared in this test, so the count runs from its start: 0 after both
        // refusals and exactly 1 after Yes.
        EXPECT_EQ(Requests("DELETE"), 0u);
        EXPECT_EQ(List().GetItemCount(), 6);
    }

    ClickOn(DeleteButton());
    ASSERT_TRUE(PumpUntil([&] { return OpenDialog() != nullptr; }, 3s));
    Answer(OpenDialog(), wxID_YES);
    ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 0; }, 5s));
    EXPECT_EQ(Requests("DELETE"), 1u);
    EXPECT_FALSE(DeleteButton()->IsEnabled()) << "nothing left to delete";

    const struct {
        int button;
        const wchar_t* text;
        const char* shot;
    } empties[] = {
        {CommHistoryPanel::kAllButtonId, L"Your log is empty", "history-empty-all.png"},
        {CommHistoryPanel::kMissedButtonId, L"You have no missed calls",
         "history-empty-missed.png"},
        {CommHistoryPanel::kInboxButtonId, L"You have no inbox items", "history-empty-inbox.png"},
    };
    // The log is empty by now, so the filters differ only in the text they show. The first round
    // clicks All, which is already pressed, and expects its text to be there all the same.
    for (const auto& empty : empties) {
        SCOPED_TRACE(empty.shot);
        ClickOn(Toggle(empty.button));
        ASSERT_TRUE(PumpUntil([&] { return EmptyText() == empty.text; }, 5s)) << EmptyText();
        Shot(empty.shot);
    }
}

TEST_F(CommHistoryTabTest, A403EmptiesTheListAndShowsTheCard) {
    ShowHistoryTab();
    // A 403 is tried again with new tickets and after 10 s before it is reported.
    lab.ArmFault(R"({"path": "/api/commlog/", "method": "GET", "status": 403, "times": 100})");
    // The fault is armed after the six rows have loaded, so the test sees a filled list being
    // emptied and not one that never filled. The 100 repeats keep the retries failing too.
    history->Refresh(0);
    // The limit has to exceed the 10 s pause before the last attempt, hence 30 s.
    ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 0; }, 30s));
    EXPECT_EQ(List().GetStatusText(), L"Could not show log (403)");
    // The error must not be mistaken for an empty log, so none of the "Your log is empty" texts
    // may show with it.
    EXPECT_EQ(EmptyText(), L"");
    Shot("history-403.png");
}

TEST_F(CommHistoryTabTest, SelectingTheTabStartsTheListAndLeavingItStopsItAndMarksAllSeen) {
    EXPECT_FALSE(List().IsActive());
    ShowHistoryTab();
    EXPECT_TRUE(List().IsActive());
    page->RequestContentFocus();
    EXPECT_TRUE(List().GetItem(0)->IsCurrent()) << "the focus goes to the first row";
    // Cleared so that the PUT counted below is the one sent on leaving the tab.
    lab.ClearJournal();
    tabs->SelectPage(other);
    EXPECT_FALSE(List().IsActive());
    // Read without pumping the loop, so the rows have to be gone by the time SelectPage returns;
    // only the request to the lab is waited for.
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_TRUE(PumpUntil([&] { return Requests("PUT", "isSeen=true") == 1; }, 5s));
}

// The view's "missed calls" and "inbox" requests bring the tab forward with that filter chosen.
TEST_F(CommHistoryTabTest, MissedCallsAndInboxRequestsSelectTheTabWithTheirFilter) {
    const struct {
        const char* name;
        void (gui::TabPage::*request)();
        int button;
        ICommHistoryManager::FilterState filter;
        const char* query;
    } cases[] = {
        {"inbox", &gui::TabPage::ShowInbox, CommHistoryPanel::kInboxButtonId,
         ICommHistoryManager::FILTER_INBOX, "itemType=VOICEMAIL"},
        {"missed calls", &gui::TabPage::ShowMissedCalls, CommHistoryPanel::kMissedButtonId,
         ICommHistoryManager::FILTER_MISSED, "itemType=MISSED_CALL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from the other page, so the request itself has to bring the history
        // tab forward. The filter carries over: the second round begins on Inbox and must change
        // it to missed calls.
        tabs->SelectPage(other);
        lab.ClearJournal();
        (page->*c.request)();
        // The page, the button and the filter are checked straight after the request and so must
        // change within the call; the fetch may follow later.
        EXPECT_EQ(tabs->GetCurrentTabPage(), page);
        EXPECT_TRUE(Toggle(c.button)->GetValue());
        EXPECT_EQ(history->GetFilter(), c.filter);
        EXPECT_TRUE(PumpUntil([&] { return Requests("GET", c.query) >= 1; }, 5s));
    }
}

TEST_F(CommHistoryTabTest, ATypedNumberIsCalledAndTextThatMakesNoAddressIsNot) {
    const struct {
        const wchar_t* text;
        bool number;  // what the tab offers to act on
        bool called;
    } cases[] = {
        {L"  555 0100 ", true, true},
        {L"+46 8 123 456", true, true},
        {L"alice", false, false},
        {L"", false, false},
        {L"1", false, false},
        // A service code: a phone number, but "#" is no character of a SIP user part.
        {L"*31#555 0100", true, false},
    };
    // The two flags are separate because offering to act and acting can differ: "*31#555 0100" is
    // offered as a number, yet ActOnEnteredText returns false and no call is recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(orlisk::WideToNarrow(c.text));
        calls.called.clear();
        EXPECT_EQ(page->CanActOnText(c.text), c.number);
        EXPECT_EQ(page->ActOnEnteredText(c.text), c.called);
        EXPECT_EQ(calls.called.size(), c.called ? 1u : 0u);
    }
    calls.called.clear();
    page->ActOnEnteredText(L"555 0100");
    ASSERT_EQ(calls.called.size(), 1u);
    // A search that may match only at position 0 is a starts-with test. With the "@" included it
    // shows that the space is gone and nothing follows the digits: "555 0100" becomes the user
    // part 5550100.
    EXPECT_EQ(calls.called[0].rfind("sip:5550100@", 0), 0u) << calls.called[0];
    // Digits after a pause are no part of the number: they follow once the call connects.
    calls.called.clear();
    EXPECT_TRUE(page->CanActOnText(L"555 0100,12#"));
    EXPECT_TRUE(page->ActOnEnteredText(L"555 0100,12#"));
    ASSERT_EQ(calls.called.size(), 1u);
    EXPECT_EQ(calls.called[0].rfind("sip:5550100@", 0), 0u) << calls.called[0];
    // The recorded call carries the digits to be sent later as a suffix, comma included, so ",12#"
    // is kept apart from the address checked above.
    EXPECT_TRUE(calls.called[0].ends_with(" then ,12#")) << calls.called[0];
}

}  // namespace
