// The history list under Xvfb over alice's account signed in to the lab: 10,000 items in a
// virtual list (order, row windows, scrolling, selection, news while scrolled), the media-item
// rule, polling at the provisioned interval, the 403 and failed-delete cards, and the shared
// local lookups against the real contact search over a scripted contact source.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/account/useraccount.h"
#include "engine/contacts/contactnumbersearch.h"
#include "engine/contacts/contactsearch.h"
#include "engine/core/store/contact.h"
#include "engine/history/icommhistorymanager.h"
#include "headlessphone.h"
#include "history/commhistoryentry.h"
#include "history/commhistorylistwindow.h"
#include "history/mediaplayer.h"
#include "historytestrow.h"
#include "kit/frametest.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/scriptedcontactstore.h"

namespace {

using namespace std::chrono_literals;
using gui::CommHistoryEntry;
using gui::CommHistoryListWindow;
using guitest::Pump;
using guitest::PumpUntil;
using mdl::ICommHistoryManager;
using mdl::commhist::HistoryItem;

constexpr int kRefreshMs = 400;

struct CommHistoryListTest : guitest::FrameTest {
    void SetUp() override {
        FrameTest::SetUp();
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "callLogRefresh": )" + std::to_string(kRefreshMs) + "}");
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
        history = alice.Account().GetCommHistoryManager();
        answers = history->ConnectItemsChanged(
            [this](const auto&, const auto&, const auto&) { ++answered; });
        player = std::make_shared<gui::MediaPlayer>(*history, *alice.Account().GetVcardCache(),
                                                    &alice.CallManager());
        services.history = history;
        services.cache = alice.Account().GetVcardCache();
        services.cards = cards;
        services.account = &alice.Account();
        services.makeContactSearch = [this] {
            return std::make_unique<mdl::ContactNumberSearch>(std::make_unique<mdl::ContactSearch>(
                std::make_unique<testsupport::ScriptedContactStore>(store)));
        };
    }

    CommHistoryListWindow* MakeList() {
        list = new CommHistoryListWindow(panel, player, services, &historytest::MakeRow);
        sizer->Add(list, 1, wxEXPAND);
        ShowFrame();
        return list;
    }
    // Starts the list and waits until it shows `rows` rows and the service has answered what
    // starting asked: one full fetch, and a second one when the service held nothing yet (its
    // answer comes back as updates, which would bring back rows a test removes meanwhile).
    void StartAndWait(int rows) {
        const int asked = history->GetItemCount() == 0 ? 2 : 1;
        const int before = answered;
        list->Start();
        ASSERT_TRUE(PumpUntil(
            [&] { return list->GetItemCount() == rows && answered - before >= asked; }, 20s))
            << list->GetItemCount() << " rows of " << ServiceView() << ", " << answered - before
            << " answers";
    }
    // The service's view, as "id:type" with a star for a call shown through its media.
    std::string ServiceView() const {
        ICommHistoryManager::ItemList items;
        std::string text;
        for (const auto& item : history->GetItems(items))
            text += std::to_string(item->itemId) + ":" + std::to_string(item->itemType) +
                    (item->hasMediaItem ? "* " : " ");
        return text;
    }
    std::vector<std::int64_t> ShownIds() const {
        std::vector<std::int64_t> ids;
        for (gui::ListEntry* entry : list->GetItems())
            ids.push_back(dynamic_cast<CommHistoryEntry*>(entry)->GetItem()->itemId);
        return ids;
    }
    historytest::HistoryTestRow* RowOf(int index) const {
        return dynamic_cast<historytest::HistoryTestRow*>(list->GetRowWindow(list->GetItem(index)));
    }
    std::int64_t Add(const std::string& query) {
        return std::stoll(lab.Admin("POST", "/_admin/history/alice/add?" + query));
    }
    std::size_t Requests(const std::string& method, const std::string& query = "") {
        std::size_t count = 0;
        for (const auto& entry : lab.JournalEntriesUnder("/api/commlog/"))
            count += entry.method == method && entry.query.find(query) != std::string::npos;
        return count;
    }
    std::string Queries() {
        std::string text;
        for (const auto& entry : lab.JournalEntriesUnder("/api/commlog/"))
            text += entry.method + " " + entry.query + "\n";
        return text;
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    std::shared_ptr<testsupport::ScriptedContactStore::State> store =
        std::make_shared<testsupport::ScriptedContactStore::State>();
    ICommHistoryManager* history = nullptr;
    boost::signals2::scoped_connection answers;
    int answered = 0;
    std::shared_ptr<gui::MediaPlayer> player;
    gui::HistoryServices services;
    CommHistoryListWindow* list = nullptr;
};

TEST_F(CommHistoryListTest, TenThousandItemsScrollSelectAndTakeNewsWithOnlyTheRowsInViewAsWindows) {
    const std::int64_t last =
        std::stoll(lab.Admin("POST", "/_admin/history/alice/generate?count=10000"));
    MakeList();
    list->Start();
    ASSERT_TRUE(PumpUntil([&] { return history->GetItemCount() == 10008; }, 60s));
    // Every fifth generated item is a voicemail whose missed call it shows; the seed has two
    // such pairs (and an IM, which the history does not ask for).
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 10008 - 2000 - 2; }, 20s))
        << list->GetItemCount();
    const std::vector<std::int64_t> ids = ShownIds();
    EXPECT_EQ(ids.front(), last);
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "one row per item";

    const int rowHeight = list->GetItemHeight(0);
    ASSERT_GT(rowHeight, 0);
    const auto inView = static_cast<std::size_t>(list->GetClientSize().y / rowHeight + 2);
    const std::size_t bound = inView + 2 * gui::VirtualListWindow::kMargin + 1;
    EXPECT_LE(list->GetRowWindowCount(), bound);

    // The middle of the list: the windows in view show the entries there.
    const int middle = list->GetItemCount() / 2;
    list->ScrollTo(middle * rowHeight);
    guitest::Settle();
    for (int index = middle; index < middle + 5; ++index) {
        historytest::HistoryTestRow* row = RowOf(index);
        ASSERT_NE(row, nullptr) << index;
        auto* entry = dynamic_cast<CommHistoryEntry*>(list->GetItem(index));
        EXPECT_EQ(row->GetTitle(), entry->GetItem()->remoteParty.displayName) << index;
    }
    EXPECT_LE(list->GetRowWindowCount(), bound) << "windows are handed on, not made";

    // A click expands the row in place; a second click on it folds it again.
    ClickOn(RowOf(middle + 1), wxPoint(60, 10));
    gui::ListEntry* clicked = list->GetItem(middle + 1);
    EXPECT_TRUE(clicked->IsCurrent());
    EXPECT_TRUE(clicked->IsSelected());
    EXPECT_GT(list->GetItemHeight(middle + 1), rowHeight);
    EXPECT_EQ(list->GetItemHeight(middle + 2), rowHeight);
    EXPECT_TRUE(RowOf(middle + 1)->GetDate().Contains(":")) << "the time is shown";
    ClickOn(RowOf(middle + 1), wxPoint(60, 10));
    EXPECT_FALSE(clicked->IsSelected());
    EXPECT_EQ(list->GetItemHeight(middle + 1), rowHeight);

    // News while scrolled: the next poll brings them in on top; the rows in view stay where
    // they are.
    const int top = list->GetViewTop();
    gui::ListEntry* firstInView = list->EntryAt(wxPoint(5, 0));
    const std::int64_t missed = Add("type=MISSED_CALL");
    ASSERT_TRUE(PumpUntil([&] { return list->FindEntry(missed) != nullptr; }, 20s));
    EXPECT_EQ(ShownIds().front(), missed);
    EXPECT_EQ(list->EntryAt(wxPoint(5, 0)), firstInView);
    EXPECT_EQ(list->GetViewTop(), top + list->GetItemHeight(0));
    EXPECT_LE(list->GetRowWindowCount(), bound);
}

TEST_F(CommHistoryListTest, UnderAllACallIsShownThroughItsMediaUnderMissedOnItsOwn) {
    MakeList();
    StartAndWait(6);
    EXPECT_EQ(ShownIds(), (std::vector<std::int64_t>{108, 106, 105, 103, 102, 101}));
    EXPECT_EQ(list->FindEntry(104), nullptr) << "the voicemail 105 shows the missed call";
    EXPECT_EQ(list->FindEntry(107), nullptr) << "the recording 108 shows the call";

    history->SetFilter(ICommHistoryManager::FILTER_MISSED);
    ASSERT_TRUE(PumpUntil([&] { return list->FindEntry(104) != nullptr; }, 5s));
    for (const std::int64_t id : ShownIds()) {
        const auto type = history->GetItem(id)->itemType;
        EXPECT_TRUE(type == HistoryItem::MISSED_CALL || type == HistoryItem::VOICEMAIL) << id;
    }
}

TEST_F(CommHistoryListTest, PollsAtTheProvisionedIntervalWhileStartedAndLeavingMarksAllSeen) {
    MakeList();
    StartAndWait(6);
    lab.ClearJournal();
    const std::int64_t added = Add("type=INCOMING_CALL");
    ASSERT_TRUE(PumpUntil([&] { return list->FindEntry(added) != nullptr; }, 5s));
    EXPECT_GE(Requests("GET", "since=108"), 1u) << "asked only for what is newer: " << Queries();
    EXPECT_EQ(ShownIds().front(), added);
    auto* entry = list->FindEntry(added);
    EXPECT_FALSE(entry->GetItem()->isSeen);

    list->Stop();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(history->GetItemCount(), 0) << "the store is emptied too";
    ASSERT_TRUE(PumpUntil([&] { return Requests("PUT", "isSeen=true") == 1; }, 5s));
    lab.ClearJournal();
    Pump(std::chrono::milliseconds(3 * kRefreshMs));
    EXPECT_EQ(Requests("GET"), 0u) << "no polling after Stop";

    // Started again, everything comes back, now seen.
    StartAndWait(7);
    EXPECT_TRUE(list->FindEntry(added)->GetItem()->isSeen);
}

TEST_F(CommHistoryListTest, SigningInAgainAfterANetworkLossFetchesEverythingAgain) {
    MakeList();
    StartAndWait(6);
    alice.SetNetworkConnected(false);
    ASSERT_TRUE(
        PumpUntil([&] { return alice.Account().GetStateName() == "NetworkDisconnected"; }, 20s));
    lab.ClearJournal();
    alice.SetNetworkConnected(true);
    ASSERT_TRUE(PumpUntil([&] { return alice.Account().IsSignedIn(); }, 30s));
    // Polls ask for what is newer; the fetch after signing in asks for everything.
    ASSERT_TRUE(PumpUntil([&] { return Requests("GET") > Requests("GET", "since="); }, 5s))
        << Queries();
    EXPECT_TRUE(PumpUntil([&] { return list->GetItemCount() == 6; }, 10s)) << list->GetItemCount();
}

TEST_F(CommHistoryListTest, A403EmptiesTheListUntilTheNextAnswerAndShowsItsCard) {
    MakeList();
    StartAndWait(6);
    // A 403 is tried again with new tickets and after 10 s before it is reported.
    lab.ArmFault(R"({"path": "/api/commlog/", "method": "GET", "status": 403, "times": 100})");
    history->Refresh(0);
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 0; }, 30s)) << Queries();
    EXPECT_EQ(list->GetStatusText(), L"Could not show log (403)");
    EXPECT_EQ(list->GetEmptyItem(), nullptr) << "no empty text under the card";
    ASSERT_EQ(cards->GetItems().size(), 1u);
    lab.Admin("DELETE", "/_admin/faults");

    // The next answer closes the card; the rows the 403 took stay away until the next start,
    // news come in.
    // (A poll that met the 403 meanwhile is tried again after 10 s.)
    const std::int64_t added = Add("type=MISSED_CALL");
    ASSERT_TRUE(PumpUntil([&] { return list->FindEntry(added) != nullptr; }, 30s));
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetStatusText(), L"");
    EXPECT_TRUE(cards->GetItems().empty());
}

TEST_F(CommHistoryListTest, AFailedDeleteShowsItsStatusOnTheCardActiveOrNot) {
    MakeList();
    // The next answer closes the card, and a poll may answer right after the failure: the card
    // is read as it is put up.
    std::vector<std::wstring> shown;
    const boost::signals2::scoped_connection added = cards->ConnectItemAdded(
        [&](mdl::IZiruDerItem* card) {
            const auto members = card->GetMembers();
            shown.push_back(members.empty() ? L"" : members.front()->GetText());
        },
        false);
    const struct {
        bool started;
        int status;
    } cases[] = {{true, 500}, {false, 403}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        if (c.started) {
            StartAndWait(6);
        } else {
            history->Refresh(0);
            ASSERT_TRUE(PumpUntil([&] { return history->GetItem(101) != nullptr; }, 5s));
        }
        // A 403 is tried again with new tickets and after 10 s before it is reported.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(R"({"path": "/api/commlog/", "method": "DELETE", "status": )" +
                     std::to_string(c.status) + R"(, "times": 100})");
        shown.clear();
        history->DeleteItem(101);
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }, 30s));
        lab.Admin("DELETE", "/_admin/faults");
        EXPECT_EQ(shown, std::vector<std::wstring>{L"Could not delete log (" +
                                                   std::to_wstring(c.status) + L")"});
        if (c.started) {
            list->Stop();
            EXPECT_EQ(list->GetStatusText(), L"");
        }
    }
}

TEST_F(CommHistoryListTest, RowsOfTheSameNumberShareOneLookupAndLaterRowsUseTheCache) {
    Add("type=MISSED_CALL&number=5550100&anonymous=true");
    Add("type=INCOMING_CALL&number=5550100&anonymous=true");
    Add("type=INCOMING_CALL&number=5550177&anonymous=true");
    MakeList();
    StartAndWait(9);
    EXPECT_EQ(RowOf(0)->GetTitle(), "5550177") << "the number while the lookup runs";
    EXPECT_EQ(RowOf(1)->GetTitle(), "5550100");

    // One number at a time: the source finds nobody for 5550177 and Anna for 5550100.
    mdl::store::Contact anna;
    anna.id = L"anna-1";
    anna.fullName = L"Anna Berg";
    for (int answered = 0; answered < 2; ++answered) {
        ASSERT_TRUE(PumpUntil([&] { return store->lookups.size() == answered + 1u; }, 2s));
        Pump(50ms);
        ASSERT_EQ(store->lookups.size(), answered + 1u) << "one lookup at a time";
        const std::wstring number = store->lookups.back().substr(7);
        store->answer(number == L"5550100" ? std::vector<mdl::store::Contact>{anna}
                                           : std::vector<mdl::store::Contact>{},
                      number);
    }
    std::vector<std::wstring> asked = store->lookups;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"number:5550100", L"number:5550177"}));
    ASSERT_TRUE(PumpUntil([&] { return RowOf(1)->GetTitle() == "Anna Berg"; }, 2s));
    EXPECT_EQ(RowOf(2)->GetTitle(), "Anna Berg") << "both rows of the number hear the answer";
    EXPECT_EQ(RowOf(0)->GetTitle(), "5550177") << "nobody found: the number stays";
    EXPECT_EQ(list->GetCachedLookup(L"5550100").begin()->second.fullName, L"Anna Berg");
    EXPECT_TRUE(list->GetCachedLookup(L"5550177").empty());

    // A row that comes later takes the cached contact without a lookup.
    const std::int64_t later = Add("type=MISSED_CALL&number=5550100&anonymous=true");
    ASSERT_TRUE(PumpUntil([&] { return list->FindEntry(later) != nullptr; }, 5s));
    guitest::Settle();
    EXPECT_EQ(RowOf(0)->GetTitle(), "Anna Berg");
    EXPECT_EQ(store->lookups.size(), 2u);
}

}  // namespace
