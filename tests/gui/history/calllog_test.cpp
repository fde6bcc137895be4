// The call log under Xvfb over alice's account signed in to the lab: rows newest first (rows
// without a time last) with their icons, names, dates and durations; the names found in the
// local contacts (one look-up per number); the call-type filters and the search; the read mark
// and the end of polling on leaving; clearing the log; dialling from a row and from the tab's
// typed text; "Transfer to here" and a dropped call referring a real call with baresip to the
// row's party, and the REFER both send to a SIPp callee. Writes calllog-all.png,
// calllog-one-minute.png, calllog-missed-search.png and calllog-transfer.png.
#include <gtest/gtest.h>

#include <wx/dnd.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/contacts/contactnumbersearch.h"
#include "engine/contacts/contactsearch.h"
#include "engine/core/store/contact.h"
#include "engine/history/ieventlogmanager.h"
#include "headlessphone.h"
#include "history/eventlogpanel.h"
#include "history/historyentry.h"
#include "history/historylistitem.h"
#include "history/historylistwindow.h"
#include "history/logtabpage.h"
#include "kit/frametest.h"
#include "kit/recordingcallmanager.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/scriptedcontactstore.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/linkbutton.h"
#include "toolkit/statictextex2.h"
#include "toolkit/transferdataobject.h"
#include "views/tabcontrol.h"

namespace {

using namespace std::chrono_literals;
using gui::EventLogPanel;
using gui::HistoryEntry;
using gui::HistoryListItem;
using gui::HistoryListWindow;
using guitest::Pump;
using guitest::PumpUntil;

constexpr int kRefreshMs = 400;

std::string Encode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// One call of the lab's log, as the server writes it.
struct Seed {
    std::string type, date, time, name, destination, duration, uri;
    bool read = false;
};

class CallLogTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "callLogRefresh": )" + std::to_string(kRefreshMs) + "}");
        lab.Admin("POST", "/_admin/calllog/alice/clear");
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
        services.eventLog = alice.Account().GetEventLogManager();
        services.account = &alice.Account();
        services.calls = &calls;
        services.cards = cards;
        services.makeContactSearch = [this] {
            return std::make_unique<mdl::ContactNumberSearch>(std::make_unique<mdl::ContactSearch>(
                std::make_unique<testsupport::ScriptedContactStore>(store)));
        };
    }
    void TearDown() override {
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
        FrameTest::TearDown();
    }

    std::string Add(const Seed& seed) {
        return lab.Admin("POST", "/_admin/calllog/alice/add?type=" + Encode(seed.type) +
                                     "&date=" + Encode(seed.date) + "&time=" + Encode(seed.time) +
                                     "&name=" + Encode(seed.name) +
                                     "&destination=" + Encode(seed.destination) +
                                     "&duration=" + Encode(seed.duration) +
                                     "&uri=" + Encode(seed.uri) + (seed.read ? "&read=true" : ""));
    }
    // The log of every kind: a name with its number from the remote party, a display name of the
    // destination, no name nor destination, a number a contact has (twice), an unparsable
    // destination of an unknown type, ISO and day-and-minute times and none.
    void SeedEveryKind() {
        Add({"incoming", "04/05/2018", "10:20", "Anna Maria Berg", "sip:anna@lab.test", "00:03:10",
             "sip:anna@lab.test", true});
        Add({"outgoing", "01/01/2000", "2018-05-06T08:00:00Z", "John Smith", "sip:john@lab.test",
             "00:00:42", "<sip:5550123@lab.test;user=phone>", true});
        Add({"missed", "05/05/2018", "09:00", "", "\"Bo\" <sip:bo@lab.test>", "", "", false});
        Add({"missed", "05/05/2018", "", "", "", "", "", false});
        Add({"incoming", "03/05/2018", "12:00", "5550100", "sip:5550100@lab.test", "00:01:00", "",
             false});
        Add({"outgoing", "02/05/2018", "07:30", "5550100", "sip:5550100@lab.test", "00:02:00", "",
             true});
        Add({"forwarded", "01/05/2018", "10:00", "Unparsable Party", "<<sip:", "00:00:05", "",
             true});
    }

    // The panel over alice's log; rows once started.
    void MakePanel() {
        logPanel = new EventLogPanel(panel, services);
        ShowFrame();
        list = logPanel->GetList();
    }
    void StartAndWait(std::size_t rows) {
        logPanel->Start();
        ASSERT_TRUE(PumpUntil([&] { return list->GetItems().size() == rows; }, 20s))
            << list->GetItems().size() << " calls";
        guitest::Settle();
    }
    std::vector<std::wstring> ShownTitles() const {
        std::vector<std::wstring> titles;
        for (HistoryEntry* call : list->GetShownCalls()) titles.push_back(call->GetTitle());
        return titles;
    }
    HistoryEntry* Call(const std::wstring& title) const {
        for (HistoryEntry* call : list->GetShownCalls())
            if (call->GetTitle() == title) return call;
        return nullptr;
    }
    // The row window showing the call, scrolled into view.
    HistoryListItem* Row(const std::wstring& title) const {
        HistoryEntry* call = Call(title);
        if (call == nullptr) return nullptr;
        list->EnsureVisible(call);
        return list->GetRow(call);
    }
    // The requests of the log that carried the credentials (each first goes without).
    std::size_t Requests(const std::string& query) const {
        std::size_t count = 0;
        for (const auto& entry : lab.JournalEntriesUnder("/api/history"))
            count += entry.headers.contains("authorization") &&
                     entry.query.find(query) != std::string::npos;
        return count;
    }
    std::string Queries() const {
        std::string text;
        for (const auto& entry : lab.JournalEntriesUnder("/api/history"))
            text += entry.method + " " + entry.query + "\n";
        return text;
    }
    std::vector<std::wstring> CardTexts() const {
        std::vector<std::wstring> texts;
        for (mdl::IZiruDerItem* card : cards->GetItems())
            for (mdl::IZiruDerItemMember* member : card->GetMembers())
                texts.push_back(member->GetText());
        return texts;
    }
    void Press(wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        guitest::Settle();
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }
    // Answers the number look-ups in the order asked: Carla Lind for 5550100, nobody otherwise.
    void AnswerLookups(std::size_t count) {
        mdl::store::Contact carla;
        carla.id = L"carla-1";
        carla.fullName = L"Carla Lind";
        for (std::size_t answered = 0; answered < count; ++answered) {
            ASSERT_TRUE(PumpUntil([&] { return store->lookups.size() == answered + 1; }, 5s))
                << store->lookups.size();
            const std::wstring number = store->lookups.back().substr(7);
            store->answer(number == L"5550100" ? std::vector<mdl::store::Contact>{carla}
                                               : std::vector<mdl::store::Contact>{},
                          number);
        }
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    std::shared_ptr<testsupport::ScriptedContactStore::State> store =
        std::make_shared<testsupport::ScriptedContactStore::State>();
    guitest::RecordingCallManager calls;
    gui::CallLogServices services;
    EventLogPanel* logPanel = nullptr;
    HistoryListWindow* list = nullptr;
};

TEST_F(CallLogTest, RowsShowEachKindNewestFirstWithTheNamesOfLocalContacts) {
    SeedEveryKind();
    MakePanel();
    StartAndWait(7);
    AnswerLookups(1);
    ASSERT_TRUE(PumpUntil([&] { return Row(L"Carla Lind") != nullptr; }, 5s));
    guitest::Settle();
    EXPECT_EQ(store->lookups, std::vector<std::wstring>{L"number:5550100"})
        << "two rows of one number share one look-up";

    struct Case {
        std::wstring title;
        std::wstring label;
        std::wstring icon;
        bool bold;
        bool buttons;
        std::wstring dateLineEnd;
    };
    const wxDateTime day(4, wxDateTime::May, 2018, 10, 20);
    const Case cases[] = {
        {L"John Smith", L"John Smith (5550123)", L"call_log_out.png", false, true,
         L"  |  00:00:42"},
        {L"Bo", L"Bo", L"call_log_missed.png", true, true, L":00"},
        {L"Anna Maria Berg", L"Anna Maria Berg", L"call_log_in.png", false, true, L"  |  00:03:10"},
        {L"Carla Lind", L"Carla Lind (5550100)", L"call_log_in.png", true, true, L"  |  00:01:00"},
        {L"Carla Lind", L"Carla Lind (5550100)", L"call_log_out.png", false, true,
         L"  |  00:02:00"},
        {L"Unparsable Party", L"Unparsable Party", L"", false, true, L":00"},
        {L"Private", L"Private", L"call_log_missed.png", true, false, L"    "},
    };
    const std::vector<HistoryEntry*> calls = list->GetShownCalls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(orlisk::ToNarrowString(c.title));
        EXPECT_EQ(calls[i]->GetTitle(), c.title);
        HistoryListItem* row = list->GetRow(calls[i]);
        ASSERT_NE(row, nullptr) << "every call is in view";
        EXPECT_EQ(row->GetNameLabel(), c.label);
        EXPECT_EQ(row->GetKindIconName(), c.icon);
        EXPECT_EQ(row->IsTitleBold(), c.bold);
        EXPECT_EQ(row->GetDialButton()->IsShown(), c.buttons);
        EXPECT_TRUE(row->GetDateLine().EndsWith(c.dateLineEnd)) << row->GetDateLine();
        EXPECT_FALSE(row->GetTransferButton()->IsShown()) << "no call waits for a target";
    }
    EXPECT_EQ(list->GetRow(calls[2])->GetDateLine(),
              L"    " + day.Format(L"%x") + L" " + day.Format(L"%X") + L"  |  00:03:10");
    EXPECT_EQ(calls[0]->GetDateTime(), wxDateTime(6, wxDateTime::May, 2018, 8, 0).FromUTC())
        << "an ISO time stands whatever the date says";
    EXPECT_FALSE(calls[6]->GetDateTime().IsValid()) << "no time: the call sorts last";
    EXPECT_TRUE(logPanel->GetClearLink()->IsEnabled());
    EXPECT_TRUE(logPanel->GetFilterLink()->IsEnabled());
    Shot("calllog-all.png");
}

// The server's times stop at the minute: calls of one minute, and calls without a time, list the
// later event of the log first, also one that a poll brings while the tab is open.
TEST_F(CallLogTest, CallsOfOneMinuteOrWithoutATimeListTheLaterEventFirst) {
    const auto call = [this](const char* type, const char* time, const char* name) {
        Add({type, *time != '\0' ? "05/05/2018" : "", time, name, "sip:party@lab.test", "00:00:10",
             "", true});
    };
    call("incoming", "09:00", "First");
    call("outgoing", "", "Untimed first");
    call("missed", "09:00", "Second");
    call("outgoing", "", "Untimed second");
    call("outgoing", "09:00", "Third");
    call("incoming", "08:59", "Earlier");
    MakePanel();
    StartAndWait(6);
    EXPECT_EQ(ShownTitles(), (std::vector<std::wstring>{L"Third", L"Second", L"First", L"Earlier",
                                                        L"Untimed second", L"Untimed first"}));
    EXPECT_EQ(Call(L"Untimed first")->GetDateLine(), L"    00:00:10")
        << "no separator stands before the duration of a call without a time";

    call("missed", "09:00", "Fourth");
    ASSERT_TRUE(PumpUntil([&] { return list->GetItems().size() == 7; }, 20s)) << Queries();
    guitest::Settle();
    EXPECT_EQ(ShownTitles(),
              (std::vector<std::wstring>{L"Fourth", L"Third", L"Second", L"First", L"Earlier",
                                         L"Untimed second", L"Untimed first"}));
    Shot("calllog-one-minute.png");
}

// The search rule on rows of the lab's log: every word must begin a word of the name that no
// earlier word used; once the name's words are used up the rest match.
TEST_F(CallLogTest, SearchWordsMatchTheBeginningsOfTheNamesWords) {
    MakePanel();
    struct Case {
        std::wstring title;
        std::wstring search;
        bool match;
    };
    const Case cases[] = {
        {L"Anna Maria Berg", L"ber ann", true},
        {L"Anna Maria Berg", L"maria", true},
        {L"Anna Maria Berg", L"a m", true},
        {L"Anna Maria Berg", L"a a", false},
        {L"Anna Maria Berg", L"berg berg x", false},
        {L"Anna Maria Berg", L"nna", false},
        {L"Bo", L"bo smith", true},
        {L"John Smith", L"sm jo", true},
        {L"John Smith", L"JOHN", true},
        {L"John Smith", L"ohn", false},
        {L"Private", L"pri", true},
        {L"Private", L"p q r", true},
        {L"Private", L"x", false},
        {L"Ann Alder", L"a a", true},
        {L"Ann Berg", L"a a", false},
        {L"Ann Berg", L"  ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orlisk::ToNarrowString(c.title + L" / " + c.search));
        mdl::LogEvent event;
        event.type = L"missed";
        event.name = c.title == L"Private" ? L"" : c.title;
        const HistoryEntry call(event);
        EXPECT_EQ(call.GetTitle(), c.title);
        EXPECT_EQ(call.Match(HistoryEntry::SplitWords(c.search)), c.match);
    }
}

// A party's name from the server, a destination's display name and a destination as it stands
// show in their rows as they are stored: their direction controls turn nothing round.
TEST_F(CallLogTest, APartysNameCannotTurnItsRowRound) {
    const struct {
        std::string name, destination;
        std::wstring shown;
    } cases[] = {
        {"\u202Eexe.live", "sip:one@lab.test", L"\u200Bexe.live"},
        {"", "\"\u202Dfdp.two\" <sip:two@lab.test>", L"\u200Bfdp.two"},
        {"", "\u2067three\u2069 <<sip:", L"\u200Bthree\u200B <<sip:"},
    };
    for (const auto& c : cases)
        Add({"incoming", "05/05/2018", "09:00", c.name, c.destination, "00:00:10", "", true});
    MakePanel();
    StartAndWait(std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        HistoryListItem* row = Row(c.shown);
        ASSERT_NE(row, nullptr) << orlisk::ToNarrowString(ShownTitles().front());
        EXPECT_EQ(row->GetTitleControl()->GetValue().ToStdWstring(), c.shown);
    }
    Shot("calllog-bidi-names.png");
}

// A number typed any way finds the calls with that number written any way, after the clean-up
// for dialling; a name still finds its call, and a number that is longer or other finds none.
TEST_F(CallLogTest, ANumberFindsItsCallsHoweverEitherIsWritten) {
    Add({"incoming", "05/05/2018", "09:00", "Dana", "sip:+15550100@lab.test", "00:00:10", "",
         true});
    Add({"missed", "05/05/2018", "08:00", "Erik", "sip:erik@lab.test", "",
         "<sip:+1-555-0177@lab.test;user=phone>", true});
    Add({"outgoing", "05/05/2018", "07:00", "5550100", "sip:5550100@lab.test", "00:00:20", "",
         true});
    MakePanel();
    StartAndWait(3);
    const struct {
        std::wstring search;
        std::vector<std::wstring> shown;
    } cases[] = {
        {L"Dana", {L"Dana"}},
        {L"+1 555 0100", {L"Dana"}},
        {L"+15550100", {L"Dana"}},
        {L"15550100", {L"Dana"}},
        {L"(555) 0100", {L"Dana", L"5550100"}},
        {L"555-0177", {L"Erik"}},
        {L"+1 555 0177", {L"Erik"}},
        {L"5550199", {}},
        {L"+44 555 0100", {}},
        {L"", {L"Dana", L"Erik", L"5550100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(orlisk::ToNarrowString(c.search));
        logPanel->OnSearch(c.search);
        EXPECT_EQ(ShownTitles(), c.shown);
    }
    logPanel->OnSearch(L"+1 555 0100");
    Shot("calllog-number-search.png");
}

// A log of thousands of calls costs the row windows in view, not a window per call: opening it,
// scrolling to its end and leaving it keep the windows a view needs, and the end shows the
// oldest call.
TEST_F(CallLogTest, ALongLogMakesRowWindowsOnlyForTheCallsInView) {
    constexpr int kCalls = 3000;
    lab.Admin("POST", "/_admin/calllog/alice/generate?count=" + std::to_string(kCalls));
    MakePanel();
    StartAndWait(kCalls);
    const int rowHeight = list->GetItemHeight(0);
    ASSERT_GT(rowHeight, 0);
    const std::size_t inView =
        static_cast<std::size_t>((list->GetClientSize().y - 1) / rowHeight + 2);
    // One more window measures the rows.
    const std::size_t allowed = inView + 2 * gui::VirtualListWindow::kMargin + 1;
    EXPECT_LE(list->GetRowWindowCount(), allowed);
    EXPECT_LE(list->GetChildren().size(), allowed + 1) << "the rows and the empty text at most";
    // The server names its users' numbers as it knows the users.
    const auto& calls = list->GetShownCalls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const HistoryEntry* call) {
        return call->GetTitle() == L"Bob Baker";
    }));

    HistoryEntry* last = list->GetShownCalls().back();
    list->EnsureVisible(last);
    guitest::Settle();
    ASSERT_NE(list->GetRow(last), nullptr);
    EXPECT_EQ(list->GetRow(last)->GetNameLabel(), last->GetLabel());
    EXPECT_LE(list->GetRowWindowCount(), allowed);
    Shot("calllog-long-end.png");

    logPanel->Stop();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_LE(list->GetRowWindowCount(), allowed);
}

TEST_F(CallLogTest, CallTypesAndSearchFilterTheRows) {
    SeedEveryKind();
    MakePanel();
    StartAndWait(7);
    struct Case {
        int menuIndex;
        EventLogPanel::LogCallType type;
        std::wstring label;
        std::wstring icon;
        std::vector<std::wstring> shown;
    };
    const Case cases[] = {
        {1,
         EventLogPanel::MISSED_CALLS,
         L"Missed calls",
         L"call_log_missed_small.png",
         {L"Bo", L"Private"}},
        {2,
         EventLogPanel::OUTBOUND_CALLS,
         L"Outbound calls",
         L"call_log_out_small.png",
         {L"John Smith", L"5550100"}},
        {3,
         EventLogPanel::INCOMING_CALLS,
         L"Incoming calls",
         L"call_log_in_small.png",
         {L"Anna Maria Berg", L"5550100"}},
        {0,
         EventLogPanel::ALL_CALLS,
         L"All calls",
         L"log_tab.png",
         {L"John Smith", L"Bo", L"Anna Maria Berg", L"5550100", L"5550100", L"Unparsable Party",
          L"Private"}},
    };
    ASSERT_EQ(logPanel->GetFilterMenu().size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuIndex);
        EXPECT_EQ(logPanel->GetFilterMenu()[c.menuIndex].text, c.label);
        logPanel->OnFilterMenuItemSelected(c.menuIndex, L"");
        EXPECT_EQ(logPanel->GetCallType(), c.type);
        EXPECT_EQ(logPanel->GetFilterLink()->GetLabel(), c.label);
        EXPECT_EQ(logPanel->GetHeaderIconName(), c.icon);
        EXPECT_EQ(ShownTitles(), c.shown);
    }
    logPanel->OnFilterMenuItemSelected(4, L"");
    EXPECT_EQ(logPanel->GetCallType(), EventLogPanel::ALL_CALLS) << "no such entry";

    // Adding a type twice or removing one that is not there changes nothing.
    list->AddCallType(L"missed");
    list->AddCallType(L"missed");
    list->RemoveCallType(L"outgoing");
    EXPECT_EQ(list->GetCallTypes(), std::vector<std::wstring>{L"missed"});
    list->RemoveCallType(L"missed");

    logPanel->OnSearch(L"  smith  ");
    EXPECT_EQ(ShownTitles(), std::vector<std::wstring>{L"John Smith"});
    logPanel->SetCallType(EventLogPanel::MISSED_CALLS);
    logPanel->OnSearch(L"b");
    EXPECT_EQ(ShownTitles(), std::vector<std::wstring>{L"Bo"}) << "missed calls named b...";
    Shot("calllog-missed-search.png");
    logPanel->OnSearch(L"   ");
    EXPECT_EQ(ShownTitles(), (std::vector<std::wstring>{L"Bo", L"Private"}));
}

// Focusing a row's name makes the row the current one and leaves the focus on the name, so its
// text can be selected; a second row's name moves the current row there.
TEST_F(CallLogTest, TheNamesFocusMakesItsRowCurrentAndStaysOnTheName) {
    SeedEveryKind();
    MakePanel();
    StartAndWait(7);
    for (const std::wstring title : {L"Bo", L"Anna Maria Berg", L"Anna Maria Berg"}) {
        SCOPED_TRACE(orlisk::ToNarrowString(title));
        HistoryListItem* row = Row(title);
        Focus(row->GetTitleControl());
        EXPECT_TRUE(row->IsCurrent());
        EXPECT_EQ(list->GetCurrentItem(), Call(title));
        EXPECT_EQ(wxWindow::FindFocus(), row->GetTitleControl());
    }
    EXPECT_FALSE(Call(L"Bo")->IsCurrent());
    list->FocusFirstVisibleItem();
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == Row(L"John Smith"); }, 3s));
}

// A changed event comes back as a removal and an addition: the removed call leaves what the list
// shows at once, so the focus goes to a row that shows a call the list holds.
TEST_F(CallLogTest, ARemovedRowLeavesTheShownRowsAtOnce) {
    Add({"missed", "05/05/2018", "09:00", "Bo Berg", "sip:bo@lab.test", "", "", false});
    Add({"missed", "04/05/2018", "09:00", "Bea Lund", "sip:bea@lab.test", "", "", false});
    MakePanel();
    StartAndWait(2);
    logPanel->SetCallType(EventLogPanel::MISSED_CALLS);
    // Connected after the list: runs once the list has taken the removed rows away, before
    // the changed event comes back.
    int removals = 0;
    std::vector<std::wstring> shownAfterRemoval;
    boost::signals2::scoped_connection watch =
        services.eventLog->ConnectEventsRemoved([&](std::list<mdl::LogEvent>) {
            ++removals;
            shownAfterRemoval = ShownTitles();
            list->FocusFirstVisibleItem();
        });
    lab.Admin("POST", "/_admin/calllog/alice/read?id=1");
    services.eventLog->Update(mdl::IEventLogManager::GET_ALL);
    ASSERT_TRUE(PumpUntil([&] { return removals > 0; }, 10s));
    EXPECT_EQ(shownAfterRemoval, std::vector<std::wstring>{L"Bea Lund"})
        << "the removed call is shown no more";
    ASSERT_TRUE(PumpUntil([&] { return list->GetItems().size() == 2; }, 5s));
    list->FocusFirstVisibleItem();
    guitest::Settle();
    ASSERT_EQ(ShownTitles(), (std::vector<std::wstring>{L"Bo Berg", L"Bea Lund"}));
    EXPECT_FALSE(Row(L"Bo Berg")->IsTitleBold()) << "the new row of the read event";
}

TEST_F(CallLogTest, LeavingMarksTheLogReadAndStopsPollingAndClearLogRemovesEverything) {
    SeedEveryKind();
    MakePanel();
    EXPECT_FALSE(logPanel->GetClearLink()->IsEnabled()) << "nothing fetched yet";
    StartAndWait(7);
    ASSERT_TRUE(
        PumpUntil([&] { return Requests("update_type=UPDATE_TYPE_GET_AFTER&id=") >= 2; }, 10s))
        << "polls for what is new";

    logPanel->Stop();
    EXPECT_TRUE(list->GetItems().empty());
    ASSERT_TRUE(PumpUntil([&] { return Requests("UPDATE_TYPE_READ") == 1; }, 10s)) << Queries();
    const std::size_t polls = Requests("update_type=UPDATE_TYPE_GET_AFTER&id=");
    Pump(std::chrono::milliseconds(kRefreshMs * 3));
    EXPECT_EQ(Requests("update_type=UPDATE_TYPE_GET_AFTER&id="), polls) << "no polls once left";

    const std::size_t fullFetches = Requests("update_type=UPDATE_TYPE_GET_AFTER") - polls;
    StartAndWait(7);
    EXPECT_EQ(Requests("update_type=UPDATE_TYPE_GET_AFTER") - polls, fullFetches + 1)
        << "returning fetches the whole log again";
    for (HistoryEntry* call : list->GetShownCalls())
        EXPECT_FALSE(list->GetRow(call)->IsTitleBold()) << orlisk::ToNarrowString(call->GetTitle());

    logPanel->OnClearLogClicked();
    ASSERT_TRUE(PumpUntil([&] { return list->GetItems().empty(); }, 10s));
    EXPECT_EQ(Requests("UPDATE_TYPE_REMOVED"), 1u);
    EXPECT_FALSE(logPanel->GetClearLink()->IsEnabled());
    EXPECT_FALSE(logPanel->GetFilterLink()->IsEnabled());
}

TEST_F(CallLogTest, RowsDialTheirPartyAndTheTabDialsATypedNumber) {
    SeedEveryKind();
    auto* owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
    auto* tabs = new gui::TabControl(owner);
    auto* page = new gui::LogTabPage(tabs, services);
    ShowFrame();
    logPanel = page->GetPanel();
    list = logPanel->GetList();
    page->OnPageSelected();
    ASSERT_TRUE(PumpUntil([&] { return list->GetItems().size() == 7; }, 20s));

    Press(Row(L"John Smith")->GetDialButton());
    wxMouseEvent doubleClick(wxEVT_LEFT_DCLICK);
    HistoryListItem* anna = Row(L"Anna Maria Berg");
    wxWindow* dateLine = anna->FindWindow("staticText");
    ASSERT_NE(dateLine, nullptr);
    doubleClick.SetEventObject(dateLine);
    dateLine->GetEventHandler()->ProcessEvent(doubleClick);
    Press(Row(L"Unparsable Party")->GetDialButton());
    EXPECT_TRUE(page->CanActOnText(L"5550123"));
    EXPECT_FALSE(page->CanActOnText(L"anna"));
    EXPECT_TRUE(page->ActOnEnteredText(L" 5550123 "));
    EXPECT_FALSE(page->ActOnEnteredText(L"anna"));
    ASSERT_EQ(calls.named.size(), 3u) << "the unparsable destination is not called";
    EXPECT_EQ(calls.named[0], "John Smith <sip:john@lab.test>");
    EXPECT_EQ(calls.named[1], "Anna Maria Berg <sip:anna@lab.test>");
    EXPECT_NE(calls.named[2].find(" <sip:5550123@"), std::string::npos) << calls.named[2];

    // Missed calls until the tab is left, then the type shown before.
    logPanel->SetCallType(EventLogPanel::INCOMING_CALLS);
    page->ShowMissedCalls();
    EXPECT_EQ(logPanel->GetCallType(), EventLogPanel::MISSED_CALLS);
    EXPECT_EQ(tabs->GetCurrentTabPage(), page);
    page->OnPageDeselected();
    EXPECT_EQ(logPanel->GetCallType(), EventLogPanel::INCOMING_CALLS);
    EXPECT_TRUE(list->GetItems().empty());
}

// A real call with baresip (bob) waits for a target: every row with a destination offers
// "Transfer to here", and pressing it refers bob to the row's party (carol, a second baresip).
TEST_F(CallLogTest, TransferToHereRefersTheWaitingCallToTheRowsParty) {
    e2e::BaresipPhone bob(registrar, e2e::BaresipPhone::Options{.srtpMandatory = false});
    e2e::BaresipPhone carol(
        registrar, e2e::BaresipPhone::Options{
                       .user = "carol", .password = "carol-secret", .srtpMandatory = false});
    Add({"missed", "05/05/2018", "09:00", "Carol", carol.Aor(), "", "", false});
    Add({"missed", "04/05/2018", "09:00", "", "", "", "", false});
    MakePanel();
    StartAndWait(2);
    HistoryListItem* row = Row(L"Carol");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->GetTransferButton()->IsShown());
    EXPECT_EQ(row->GetDropTarget()->OnDragOver(1, 1, wxDragMove), wxDragMove);
    EXPECT_EQ(Row(L"Private")->GetDropTarget()->OnDragOver(1, 1, wxDragMove), wxDragNone)
        << "no destination: a drop is refused";

    auto call = alice.Call(sip::NameAddr(bob.Aor()));
    ASSERT_TRUE(call);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob.LogTail();
    mdl::IAppStateManager& state = alice.Account().GetAppStateManager();
    ASSERT_TRUE(state.SetTransferCall(call.get()));
    guitest::AwaitPainted();
    EXPECT_TRUE(row->GetTransferButton()->IsShown());
    Shot("calllog-transfer.png");

    int chosen = 0;
    const auto watch = state.ConnectTransferTargetChosen([&] { ++chosen; });
    Press(row->GetTransferButton());
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(PumpUntil([&] { return carol.LogHas("Call established"); }, 30s))
        << bob.LogTail() << carol.LogTail();
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 30s));
    EXPECT_TRUE(PumpUntil([&] { return !row->GetTransferButton()->IsShown(); }, 5s))
        << "the call that waited has ended";
    bob.Command("hangup");
}

// A call dropped on a row is announced on a card and transferred blind to the row's party; a
// payload that names no call of ours changes nothing.
TEST_F(CallLogTest, ADroppedCallIsTransferredBlindToTheRowsParty) {
    e2e::BaresipPhone bob(registrar, e2e::BaresipPhone::Options{.srtpMandatory = false});
    e2e::BaresipPhone carol(
        registrar, e2e::BaresipPhone::Options{
                       .user = "carol", .password = "carol-secret", .srtpMandatory = false});
    Add({"incoming", "05/05/2018", "09:00", "Carol", carol.Aor(), "00:00:10", "", true});
    MakePanel();
    StartAndWait(1);
    auto call = alice.Call(sip::NameAddr(bob.Aor()));
    ASSERT_TRUE(call);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob.LogTail();
    auto* drop = dynamic_cast<HistoryListItem::DropTarget*>(Row(L"Carol")->GetDropTarget());
    ASSERT_NE(drop, nullptr);
    auto* payload = static_cast<gui::TransferDataObject*>(drop->GetDataObject());

    const std::string unknown = "no-such-call";
    ASSERT_TRUE(payload->SetData(unknown.size(), unknown.data()));
    EXPECT_EQ(drop->TransferReceivedCall(wxDragMove), wxDragNone);
    EXPECT_TRUE(CardTexts().empty());

    const std::string id = orlisk::ToNarrowString(call->GetName());
    ASSERT_TRUE(payload->SetData(id.size(), id.data()));
    EXPECT_EQ(drop->TransferReceivedCall(wxDragMove), wxDragMove);
    ASSERT_EQ(CardTexts().size(), 1u);
    EXPECT_EQ(CardTexts().front().rfind(L"Blind transfer: ", 0), 0u) << CardTexts().front();
    EXPECT_TRUE(CardTexts().front().ends_with(L" to Carol")) << CardTexts().front();
    EXPECT_TRUE(PumpUntil([&] { return carol.LogHas("Call established"); }, 30s))
        << bob.LogTail() << carol.LogTail();
    bob.Command("hangup");
}

// Both ways of choosing a row as the target refer the call to the row's party by its name and
// address: the callee, a SIPp peer, is held, accepts only a REFER whose Refer-To names the row's
// party, reports the party's answer, and the call ends as transferred.
TEST_F(CallLogTest, TheReferOfEitherTransferNamesTheRowsPartyToASippCallee) {
    Add({"missed", "05/05/2018", "09:00", "Carol Berg", "sip:carol@lab.test", "", "", false});
    MakePanel();
    StartAndWait(1);
    HistoryListItem* row = Row(L"Carol Berg");
    ASSERT_NE(row, nullptr);
    mdl::IAppStateManager& state = alice.Account().GetAppStateManager();
    int chosen = 0;
    const auto watch = state.ConnectTransferTargetChosen([&] { ++chosen; });
    const struct {
        const char* way;
        std::function<void(mdl::ILocalCallChannel&)> choose;
    } cases[] = {
        {"Transfer to here",
         [&](mdl::ILocalCallChannel& call) {
             ASSERT_TRUE(state.SetTransferCall(&call));
             ASSERT_TRUE(PumpUntil([&] { return row->GetTransferButton()->IsShown(); }, 5s));
             Press(row->GetTransferButton());
             EXPECT_EQ(chosen, 1);
         }},
        {"dropped on the row",
         [&](mdl::ILocalCallChannel& call) {
             auto* drop = dynamic_cast<HistoryListItem::DropTarget*>(row->GetDropTarget());
             ASSERT_NE(drop, nullptr);
             const std::string id = orlisk::ToNarrowString(call.GetName());
             ASSERT_TRUE(static_cast<gui::TransferDataObject*>(drop->GetDataObject())
                             ->SetData(id.size(), id.data()));
             EXPECT_EQ(drop->TransferReceivedCall(wxDragMove), wxDragMove);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        testsupport::TempDir dir;
        const auto scenario = dir.Path() / "refer_after_hold_uas.xml";
        testsupport::WriteFilledScenario(
            SIPP_SCENARIO_DIR "/refer_after_hold_uas.xml",
            {{"REFERTO", "&quot;Carol Berg&quot; *&lt;sip:carol@lab.test&gt;"}}, scenario);
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        auto callee = testsupport::StartSippServer(scenario, dir.Path(), port, {"-timeout", "60s"});
        auto call = alice.Call(
            sip::NameAddr("sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        ASSERT_TRUE(call);
        ASSERT_TRUE(
            PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
            << callee->LogTail();
        c.choose(*call);
        ASSERT_TRUE(
            PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 30s))
            << callee->LogTail();
        ASSERT_TRUE(PumpUntil([&] { return !callee->IsRunning(); }, 30s)) << callee->LogTail();
        EXPECT_EQ(callee->Wait(1s), 0) << "the REFER named another party\n" << callee->LogTail();
    }
    EXPECT_TRUE(PumpUntil([&] { return !row->GetTransferButton()->IsShown(); }, 5s))
        << "the call that waited has ended";
}

}  // namespace
