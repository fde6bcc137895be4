/*
 * Runs the history manager against a lab server and checks the rows it holds, the signals it
 * raises and the requests it sends. A test asks for an action, runs the loop until the server's
 * journal holds the expected number of exchanges, and then compares the recorded changes, the view
 * and the queries. Requests go out one after another, so their order in the journal is checked as
 * well. Most tests begin with a full fetch, because the manager holds no rows before that.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/subscribingindividualcontact.h"
#include "engine/history/commhistorymanager.h"
#include "engine/history/vcardcache.h"
#include "engine/remotesettings/remotesettings.h"
#include "historylab.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"

namespace {

using mdl::CommHistoryManager;
using mdl::ICommHistoryManager;
using mdl::commhist::HistoryItem;
using Ids = std::vector<std::int64_t>;

// The ids of one change signal, each list sorted, so tests can count signals as well as look into
// them.
struct Change {
    Ids added, removed, updated;
};

// Sorting makes the comparisons independent of the order in which the manager hands out its rows.
// Duplicates are kept and would show.
Ids IdsOf(const ICommHistoryManager::ItemList& items) {
    Ids ids;
    for (const auto& item : items) ids.push_back(item->itemId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The history service of alice against the lab over TLS.
struct CommHistoryManagerTest : ::testing::Test, testsupport::HistoryLab {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    testsupport::TempDir cacheRoot;
    mdl::VcardCache cache{account, cacheRoot.Path()};
    CommHistoryManager manager{account, http, tickets, account, cache};
    std::vector<Change> changes;
    std::vector<std::pair<ICommHistoryManager::Action, long>> failures;
    // The connections are declared after the manager and the vectors, so they are cut first when
    // the fixture goes, and no handler can run into a destroyed vector.
    boost::signals2::scoped_connection changed = manager.ConnectItemsChanged(
        [this](const auto& added, const auto& removed, const auto& updated) {
            changes.push_back({IdsOf(added), IdsOf(removed), IdsOf(updated)});
        });
    boost::signals2::scoped_connection failed =
        manager.ConnectActionFailed([this](ICommHistoryManager::Action action, long status) {
            failures.emplace_back(action, status);
        });

    // The settings must be in the account before the start, as they carry the user and the address
    // of the history.
    CommHistoryManagerTest() {
        account.SetRemoteSettings(AliceSettings());
        manager.Start();
    }
    // Runs before any member is destroyed, so changes signalled while stopping still reach living
    // vectors.
    ~CommHistoryManagerTest() override { manager.ForceStop(); }

    // Runs until the lab has seen `requests` history exchanges and their replies are handled.
    void RunExchanges(std::size_t requests) {
        // `requests` counts from the beginning of the test, not from the last call. The journal
        // has an entry before the reply is handled here, hence the Settle. If the number is
        // already reached, the call only settles.
        ASSERT_TRUE(
            Await([&] { return lab.JournalEntriesUnder("/api/commlog/").size() >= requests; }));
        Settle();
    }
    Ids View() {
        ICommHistoryManager::ItemList items;
        return IdsOf(manager.GetItems(items));
    }
    std::vector<std::string> Queries() {
        std::vector<std::string> queries;
        for (const auto& e : lab.JournalEntriesUnder("/api/commlog/"))
            queries.push_back(e.method + " " + e.query);
        return queries;
    }
};

// What the lab holds at the start, with 108 as the newest; items generated later begin at 110.
const Ids kSeeded = {101, 102, 103, 104, 105, 106, 107, 108};

TEST_F(CommHistoryManagerTest, FetchesTheWholeHistoryThenOnlyWhatIsNew) {
    EXPECT_FALSE(manager.Refresh(0)) << "a fetch reports false even when sent";
    RunExchanges(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].added, kSeeded);
    EXPECT_EQ(View(), kSeeded);
    EXPECT_EQ(manager.GetLatestItemId(), 108);
    const auto call = manager.GetItem(104);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->hasMediaItem);
    // The voicemail 105 points to the missed call 104 it was left on. The link is weak, so it has
    // to be locked before use.
    ASSERT_EQ(manager.GetItem(105)->relatedItems.size(), 1u);
    EXPECT_EQ(manager.GetItem(105)->relatedItems[0].lock(), call);

    AdminHistory("generate?count=5");  // 110..114
    // Both calls are made before any reply, so both ask for items since 108. The first reply adds
    // 110 to 114, and the second brings the same rows again, which then count as updated.
    manager.Refresh(manager.GetLatestItemId());
    manager.Refresh(manager.GetLatestItemId());
    RunExchanges(3);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].added, (Ids{110, 111, 112, 113, 114}));
    EXPECT_TRUE(changes[1].removed.empty());
    EXPECT_EQ(changes[2].updated, (Ids{110, 111, 112, 113, 114})) << "the same since, sent after";
    EXPECT_EQ(manager.GetItem(114)->relatedItems.at(0).lock(), manager.GetItem(113));
    const auto queries = Queries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_TRUE(queries[1].starts_with("GET since=108&itemType=INCOMING_CALL")) << queries[1];

    // Another filter shows its part of the store at once, then fetches that part again.
    manager.SetFilter(ICommHistoryManager::FILTER_MISSED);
    // This fourth signal comes before any exchange, from the rows already stored; the fetch that
    // follows only refreshes them.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(View(), (Ids{103, 104, 112, 113}));
    RunExchanges(4);
    EXPECT_EQ(Queries().back(), "GET itemType=MISSED_CALL&t=HIST");
    EXPECT_EQ(changes.back().updated, (Ids{103, 104, 112, 113}));
    // The total covers the whole store, 8 seeded and 5 generated items, whatever the filter shows.
    EXPECT_EQ(manager.GetTotalItemCount(), 13);
}

TEST_F(CommHistoryManagerTest, ServerChangesReachTheStoredItems) {
    manager.Refresh(0);
    RunExchanges(1);
    const auto voicemail = manager.GetItem(105);
    ASSERT_FALSE(voicemail->isPlayed);
    EXPECT_TRUE(manager.MarkAllSeen()) << "waits behind nothing: sent at once";
    // The mark and the refresh wait behind the request already sent, so the last fetch sees the
    // effect of both changes on the server.
    manager.MarkItemPlayed(105);
    manager.Refresh(0);
    RunExchanges(4);
    EXPECT_TRUE(failures.empty());
    const auto queries = Queries();
    EXPECT_EQ(queries[1],
              "PUT isSeen=true&updateCallItem=true&itemType=INCOMING_CALL&itemType="
              "OUTGOING_CALL&itemType=MISSED_CALL&itemType=VOICEMAIL&itemType=FAX&"
              "itemType=RECORDING&untilItemId=108&t=HIST");
    EXPECT_EQ(queries[2], "PUT isPlayed=true&itemId=105&updateCallItem=true&t=HIST");
    EXPECT_EQ(changes.back().updated, kSeeded);
    // A fetched row is written into the existing object, so pointers taken earlier, like this one,
    // show the new state.
    EXPECT_EQ(manager.GetItem(105), voicemail) << "the row keeps its object";
    EXPECT_TRUE(voicemail->isPlayed);
    for (std::int64_t id : kSeeded) EXPECT_TRUE(manager.GetItem(id)->isSeen) << id;
}

TEST_F(CommHistoryManagerTest, DeletingAVoicemailDeletesItsCallToo) {
    manager.Refresh(0);
    RunExchanges(1);
    manager.DeleteItem(105);
    ASSERT_EQ(changes.size(), 2u) << "the rows go at once";
    EXPECT_EQ(changes[1].removed, (Ids{104, 105}));
    // Four in all: the first fetch, the DELETE, and two fetches that follow it without being asked
    // for, one with a since and one for everything.
    RunExchanges(4);
    const auto queries = Queries();
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(queries[1], "DELETE itemId=104&itemId=105&updateCallItem=true&t=HIST");
    EXPECT_TRUE(queries[2].starts_with("GET since=104&")) << queries[2];
    EXPECT_TRUE(queries[3].starts_with("GET itemType=")) << queries[3];
    EXPECT_EQ(View(), (Ids{101, 102, 103, 106, 107, 108}));
    EXPECT_FALSE(manager.GetItem(104));
}

TEST_F(CommHistoryManagerTest, DeletingAllOfAFilter) {
    manager.Refresh(0);
    RunExchanges(1);
    manager.SetFilter(ICommHistoryManager::FILTER_INBOX);
    RunExchanges(2);
    // The server's answer for the inbox includes the missed calls 103 and 104, and the manager has
    // to filter them out itself.
    EXPECT_EQ(View(), (Ids{105, 106, 108})) << "the missed calls fetched for the inbox stay out";
    EXPECT_TRUE(manager.DeleteAllItems());
    RunExchanges(3);
    EXPECT_EQ(Queries()[2],
              "DELETE itemType=VOICEMAIL&itemType=FAX&itemType=RECORDING&untilItemId=108&"
              "updateCallItem=true&t=HIST");
    EXPECT_EQ(changes.back().removed, (Ids{105, 106, 108}));
    EXPECT_EQ(manager.GetItemCount(), 0);
    // The total falls to 0 as well, although only three rows were shown and reported as removed.
    EXPECT_EQ(manager.GetTotalItemCount(), 0);
    EXPECT_FALSE(manager.DeleteAllItems()) << "nothing shown: nothing to delete";
    // Three exchanges have already happened, so this only gives a wrong fourth request the time to
    // appear.
    RunExchanges(3);
    EXPECT_EQ(Queries().size(), 3u);
}

TEST_F(CommHistoryManagerTest, FailuresKeepWhatIsShownAndAreReported) {
    manager.Refresh(0);
    RunExchanges(1);
    struct Case {
        const char* fault;
        ICommHistoryManager::Action action;
        long status;
    };
    // A 403 is retried once, so that fault stays armed (-1) to make the retry fail too. The
    // cut-off document arrives with status 200 and must still count as a failure, reported with
    // that 200.
    const Case cases[] = {
        {R"({"path": "/api/commlog/", "status": 500, "times": 1})",
         ICommHistoryManager::ACTION_FETCH, 500},
        {R"({"path": "/api/commlog/", "status": 403, "times": -1})",
         ICommHistoryManager::ACTION_FETCH, 403},
        {R"({"path": "/api/commlog/", "status": 200, "body": "<communicationLog><historyItems>)"
         R"(<historyItem><itemId>101</itemId></historyItem><histo", "times": 1})",
         ICommHistoryManager::ACTION_FETCH, 200},
        {R"({"path": "/api/commlog/", "status": 403, "times": -1})",
         ICommHistoryManager::ACTION_DELETE, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fault armed with -1 never runs out and would spoil the following case, so each round
        // starts by clearing it.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(c.fault);
        failures.clear();
        const std::size_t changesBefore = changes.size();
        if (c.action == ICommHistoryManager::ACTION_FETCH) {
            manager.Refresh(0);
        } else {
            manager.DeleteAllItems();
        }
        // Lets a 403's retry come without waiting for it.
        ASSERT_TRUE(Await([&] { return !failures.empty(); }, std::chrono::seconds(11)));
        Settle();
        // One failure per action: the first 403, which is retried, is not reported on its own.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].first, c.action);
        EXPECT_EQ(failures[0].second, c.status);
        // For the delete this means that DeleteAllItems waits for the server before it removes
        // rows, unlike DeleteItem, which removes them at once.
        EXPECT_EQ(changes.size(), changesBefore) << "no row leaves";
        EXPECT_EQ(View(), kSeeded);
        EXPECT_EQ(manager.GetTotalItemCount(), 8);
    }
}

TEST_F(CommHistoryManagerTest, AStoppedServiceSendsNothingAndEmptiesItsList) {
    manager.Refresh(0);
    RunExchanges(1);
    manager.Stop();
    ASSERT_EQ(changes.size(), 2u);
    // Stopping reports every shown row as removed, so a listener can empty its list without asking
    // the manager.
    EXPECT_EQ(changes[1].removed, kSeeded);
    EXPECT_EQ(manager.GetTotalItemCount(), 0);
    EXPECT_FALSE(manager.Refresh(0));
    EXPECT_FALSE(manager.MarkAllSeen());
    manager.DeleteItem(101);
    Settle();
    EXPECT_EQ(Queries().size(), 1u);
}

TEST_F(CommHistoryManagerTest, PartiesWithASipAddressShareOneWatchWhileTheServiceRuns) {
    // The contact id goes into a query string, so the "@" is escaped as %40.
    const std::string bob = "bob%40" + lab.Domain();
    const auto idOf = [](const std::string& text) { return std::stoll(text); };
    const std::int64_t call = idOf(AdminHistory("add?type=MISSED_CALL&contactId=" + bob));
    const std::int64_t again = idOf(AdminHistory("add?type=INCOMING_CALL&contactId=" + bob));
    const std::int64_t number = idOf(AdminHistory("add?type=MISSED_CALL&contactId=1003"));
    // Unescaped, this contact id is a<b>@ followed by the lab's domain. It looks like an address
    // because of the "@" but does not parse as one.
    const std::int64_t broken =
        idOf(AdminHistory("add?type=MISSED_CALL&contactId=a%3Cb%3E%40" + lab.Domain()));
    manager.Refresh(0);
    RunExchanges(1);

    const auto watch = manager.CreateSubscription(manager.GetItem(call));
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->GetNameAddr().uri().toString(), "sip:bob@" + lab.Domain());
    EXPECT_EQ(manager.GetItem(call)->subscription, watch) << "the item keeps its watch";
    EXPECT_EQ(manager.CreateSubscription(manager.GetItem(again)), watch)
        << "one watch per party, whatever row asks";
    EXPECT_EQ(manager.CreateSubscription(manager.GetItem(number)), nullptr);
    EXPECT_EQ(manager.CreateSubscription(manager.GetItem(101)), nullptr) << "no contact id";
    EXPECT_EQ(manager.CreateSubscription(manager.GetItem(broken)), nullptr)
        << "an id that is no SIP address is refused, not thrown";

    // These pointers keep the two items alive after Stop has emptied the manager's list.
    const auto kept = manager.GetItem(call);
    const auto other = manager.GetItem(again);
    // Takes the watch from one item only. After the stop, the item that still holds one gets it
    // back, while this one would need a new watch and gets null.
    other->subscription.reset();
    manager.Stop();
    EXPECT_EQ(manager.CreateSubscription(kept), watch) << "what the item holds stays";
    EXPECT_EQ(manager.CreateSubscription(other), nullptr) << "no new watches once stopped";
}

}  // namespace
