/*
 * Checks how the call log manager turns server replies into a stored log and change signals, using
 * a lab server over TLS. A test asks for one or more updates, drives the event loop until the
 * lab's journal shows the requests, then compares queries, signals and stored events. Signals for
 * added and removed events go into one shared list, so their relative order can be checked as
 * well. Replies come either from the lab's own call log, which the tests extend or mark as read,
 * or from a fault armed with a made-up body. The two need different waits, because an armed fault
 * ends the exchange before any authenticated request is sent.
 */
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/history/eventlogmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"

namespace {

using mdl::EventLogManager;
using mdl::IEventLogManager;
using mdl::LogEvent;

// One entry per emission, whichever signal it came from. An event that changes shows up as two
// neighbouring entries, first with added false, then with added true.
struct Signal {
    bool added;
    std::vector<std::wstring> ids;  // id, and "+" when read
};

// The call log of alice, fetched in her name from the lab over TLS.
struct EventLogManagerTest : ::testing::Test, testsupport::LabHttps {
    // Declaration order matters from here on: the account holds on to the settings, the manager to
    // the account, and the slots write into the signal list. Destruction runs the other way, so
    // the connections go first and nothing is left to call into a list that is gone.
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    EventLogManager manager{account, account};
    std::vector<Signal> signals;
    boost::signals2::scoped_connection added =
        manager.ConnectEventsAdded([this](std::list<LogEvent> events) {
            signals.push_back({true, Ids(events)});
        });
    boost::signals2::scoped_connection removed =
        manager.ConnectEventsRemoved([this](std::list<LogEvent> events) {
            signals.push_back({false, Ids(events)});
        });

    // The address, password and history URL are in place before the manager starts, so the first
    // update of a test can be sent at once.
    EventLogManagerTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        Configure(true);
        manager.Start();
    }
    // Stopping in the destructor body happens while all members are still alive, including the
    // slots that may be called with the removed events.
    ~EventLogManagerTest() override { manager.ForceStop(); }

    // Replaces the account's remote settings as a whole, so a test can call it again midway to
    // take the history URL away or give it back. Without the URL the configuration element stays
    // empty, and updates are then expected to return false.
    void Configure(bool withHistoryUrl) {
        const std::string history =
            withHistoryUrl ? "<history-url>" + lab.BaseUrl() + "/api/history</history-url>" : "";
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings><configuration-settings>" + history +
            "</configuration-settings></user-info>"));
    }
    // Gives each event a short text that also shows its read flag: event 2 is "2" while unread and
    // "2+" once read.
    static std::vector<std::wstring> Ids(const std::list<LogEvent>& events) {
        std::vector<std::wstring> ids;
        for (const auto& e : events) ids.push_back(e.id + (e.isRead ? L"+" : L""));
        return ids;
    }
    // Counts authenticated requests alone. An update first goes out without credentials and is
    // repeated with them, so counting all journal entries would give two for one update and the
    // positions used by the tests would shift.
    std::vector<std::string> Queries() {
        std::vector<std::string> queries;
        for (const auto& e : lab.JournalEntriesUnder("/api/history")) {
            if (e.headers.count("authorization")) queries.push_back(e.query);
        }
        return queries;
    }
    // Runs until the lab has received a request more than `before` and it is handled. A fault
    // answers the first, unauthenticated request, so there is no second one.
    void RunFaulted(std::size_t before) {
        // The deadline bounds a hanging test. When it passes, this helper returns without
        // reporting a failure, and the checks of the caller have to notice that nothing changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (lab.JournalEntriesUnder("/api/history").size() <= before &&
               std::chrono::steady_clock::now() < deadline) {
            // The condition is never true, so the loop runs for the full 100 ms before the journal
            // is looked at again.
            loop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
        }
        // A journal entry shows that the request arrived, not that its reply was processed. These
        // extra rounds give the manager time to read the reply and emit its signals.
        for (int round = 0; round < 3; ++round) {
            loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
            loop.AdvanceBy(std::chrono::milliseconds(20));
        }
    }
    // Runs until the lab has answered `count` authenticated requests and their replies and any
    // follow-up are handled.
    void RunUpdates(std::size_t count) {
        // The count is a running total since the start of the test, not the number of new
        // requests: after waiting for 3, one further update is awaited with 4.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (Queries().size() < count && std::chrono::steady_clock::now() < deadline) {
            loop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
            loop.AdvanceBy(std::chrono::milliseconds(20));
        }
        // A failed assertion here leaves this helper but not the test that called it, so later
        // checks in the test may fail as a consequence.
        ASSERT_GE(Queries().size(), count);
        for (int round = 0; round < 3; ++round) {
            loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
            loop.AdvanceBy(std::chrono::milliseconds(20));
        }
    }
    void Fault(const std::string& json) { lab.ArmFault(json); }
};

using EventIds = std::vector<std::wstring>;

// The three updates are queued at once, yet the second query carries id=7. That id is known only
// after the first reply has been stored, so a queued update must build its query when its turn
// comes, not when it is asked for.
TEST_F(EventLogManagerTest, CompleteThenPartialRepliesInTheOrderAsked) {
    lab.Admin("POST", "/_admin/calllog/alice/generate?count=2");
    EXPECT_TRUE(manager.Update(IEventLogManager::GET_ALL));
    EXPECT_TRUE(manager.Update(IEventLogManager::GET_AFTER)) << "waits its turn";
    EXPECT_TRUE(manager.Update(IEventLogManager::GET_AFTER));
    RunUpdates(3);
    // A full download uses the same update type as a later partial one. Leaving out the id is what
    // makes the lab send everything: its 5 initial events plus the 2 generated above.
    EXPECT_EQ(Queries(), (std::vector<std::string>{"update_type=UPDATE_TYPE_GET_AFTER",
                                                   "update_type=UPDATE_TYPE_GET_AFTER&id=7",
                                                   "update_type=UPDATE_TYPE_GET_AFTER&id=7"}));
    const auto journal = lab.JournalEntriesUnder("/api/history");
    EXPECT_EQ(journal.back().headers.at("accept"), "text/xml");
    ASSERT_EQ(signals.size(), 1u) << "the partial reply after 7 is empty";
    EXPECT_TRUE(signals[0].added);
    EXPECT_EQ(signals[0].ids, (EventIds{L"1", L"2", L"3", L"4", L"5", L"6", L"7"}));
    EXPECT_EQ(manager.GetEventCount(), 7);
    const LogEvent first = manager.GetEvents().front();
    EXPECT_EQ(first.type, L"incoming");
    EXPECT_EQ(first.destination, L"sip:1001@lab");
    EXPECT_EQ(first.remotePartyUri, L"sip:1001@lab");
    EXPECT_EQ(first.date, L"02/12/2026");
    EXPECT_FALSE(first.isRead);

    lab.Admin("POST", "/_admin/calllog/alice/generate?count=1");
    manager.Update(IEventLogManager::GET_AFTER);
    RunUpdates(4);
    // The partial reply holds event 8 alone and is appended: nothing is signalled as removed, and
    // the count goes from 7 to 8.
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ(signals[1].ids, (EventIds{L"8"}));
    EXPECT_EQ(manager.GetEventCount(), 8);
}

TEST_F(EventLogManagerTest, AChangedEventLeavesAndComesBackReadAndRemoveApply) {
    manager.Update(IEventLogManager::GET_ALL);
    RunUpdates(1);
    lab.Admin("POST", "/_admin/calllog/alice/read?id=2");
    manager.Update(IEventLogManager::GET_ALL);
    RunUpdates(2);
    // The first signal was the initial download. Event 2 then differs from its stored copy in the
    // read flag alone, which is enough to have the old copy removed and the new one added.
    ASSERT_EQ(signals.size(), 3u);
    EXPECT_FALSE(signals[1].added);
    EXPECT_EQ(signals[1].ids, (EventIds{L"2"}));
    EXPECT_TRUE(signals[2].added);
    EXPECT_EQ(signals[2].ids, (EventIds{L"2+"}));

    manager.Update(IEventLogManager::GET_ALL);
    RunUpdates(3);
    EXPECT_EQ(signals.size(), 3u) << "an equal complete reply changes nothing";

    // Both requests name the latest id, 5, but act on the whole log. Marking as read swaps events
    // 1, 3, 4 and 5, while 2 is left out because it was read already. Removing then empties the
    // log with a single signal, which makes 3 + 2 + 1 = 6 signals.
    manager.Update(IEventLogManager::MARK_READ);
    manager.Update(IEventLogManager::REMOVE);
    RunUpdates(5);
    const auto queries = Queries();
    EXPECT_EQ(queries[3], "update_type=UPDATE_TYPE_READ&id=5");
    EXPECT_EQ(queries[4], "update_type=UPDATE_TYPE_REMOVED&id=5");
    ASSERT_EQ(signals.size(), 6u);
    EXPECT_EQ(signals[3].ids, (EventIds{L"1", L"3", L"4", L"5"}));
    EXPECT_EQ(signals[4].ids, (EventIds{L"1+", L"3+", L"4+", L"5+"}));
    EXPECT_FALSE(signals[5].added);
    EXPECT_EQ(signals[5].ids, (EventIds{L"1+", L"2+", L"3+", L"4+", L"5+"}));
    EXPECT_EQ(manager.GetEventCount(), 0);
}

// Replies the lab's fault injection shapes, each after a first complete download of ids 1-5.
// Few changed events are found in place, many through a comparison of every event: both
// report exactly the events that changed, in the log's order.
TEST_F(EventLogManagerTest, CompleteLogsReportExactlyTheChangedEventsHoweverMany) {
    lab.Admin("POST", "/_admin/calllog/alice/generate?count=20");
    manager.Update(IEventLogManager::GET_ALL);
    RunUpdates(1);
    ASSERT_EQ(signals.size(), 1u);
    ASSERT_EQ(manager.GetEventCount(), 25);
    struct Case {
        std::vector<int> read;
    };
    // The second list leaves out 3 and 17, since the first case has already marked them as read
    // and they would not change again. That gives 2 and then 20 changed events out of 25. Both
    // lists ascend, because the expected ids are built from them and must match the order of the
    // log.
    const Case cases[] = {
        {{3, 17}}, {{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22}}};
    // Starts at 1 for the initial download, so the two cases wait for totals of 2 and 3
    // authenticated requests.
    std::size_t updates = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read.size());
        signals.clear();
        EventIds removedIds, addedIds;
        for (const int id : c.read) {
            lab.Admin("POST", "/_admin/calllog/alice/read?id=" + std::to_string(id));
            removedIds.push_back(std::to_wstring(id));
            addedIds.push_back(std::to_wstring(id) + L"+");
        }
        manager.Update(IEventLogManager::GET_ALL);
        RunUpdates(++updates);
        ASSERT_EQ(signals.size(), 2u);
        EXPECT_FALSE(signals[0].added);
        EXPECT_EQ(signals[0].ids, removedIds);
        EXPECT_TRUE(signals[1].added);
        EXPECT_EQ(signals[1].ids, addedIds);
        EXPECT_EQ(manager.GetEventCount(), 25);
    }
}

// Complete logs served in turn, each against the one before: an event inserted ahead of the
// stored ones moves every stored event out of its place, yet only what changed is reported.
TEST_F(EventLogManagerTest, EventsMovedOutOfTheirPlaceAreNeitherRemovedNorAdded) {
    // Installs a complete log with the given ids as the stored one. The body is placed inside a
    // JSON string, which is why the quotes of its attribute carry backslashes even in the raw
    // literal.
    const auto serve = [this](const std::vector<int>& ids) {
        std::string body = R"(<calllog partial=\"false\">)";
        for (const int id : ids) {
            body += "<log><id>" + std::to_string(id) + "</id><type>missed</type></log>";
        }
        Fault(R"({"path": "/api/history", "times": 1, "status": 200, "body": ")" + body +
              "</calllog>\"}");
        // Taken before the update is asked for. Read any later, the number could already include
        // the new request, and the wait would run until its deadline.
        const std::size_t before = lab.JournalEntriesUnder("/api/history").size();
        manager.Update(IEventLogManager::GET_ALL);
        RunFaulted(before);
    };
    std::vector<int> twenty;
    for (int id = 1; id <= 20; ++id) twenty.push_back(id);
    serve(twenty);
    ASSERT_EQ(signals.size(), 1u);
    struct Case {
        const char* name;
        std::vector<int> ids;
        EventIds removed, added;
    };
    // Four logs derived from 1 to 20: ahead has 0 in front, withoutTenth has 19 ids, swapped
    // starts 2, 1, 3, and shorter keeps the first 14 of swapped and ends with 40.
    std::vector<int> ahead{0}, withoutTenth;
    ahead.insert(ahead.end(), twenty.begin(), twenty.end());
    std::copy_if(twenty.begin(), twenty.end(), std::back_inserter(withoutTenth),
                 [](int id) { return id != 10; });
    std::vector<int> swapped = withoutTenth;
    std::swap(swapped[0], swapped[1]);
    std::vector<int> shorter(swapped.begin(), swapped.end() - 5);
    shorter.push_back(40);
    // The cases build on each other, so their order is part of the test. The second one also loses
    // event 0, which only the first one had put in.
    const Case cases[] = {
        {"one ahead", ahead, {}, {L"0"}},
        {"the tenth gone", withoutTenth, {L"0", L"10"}, {}},
        {"the first two swapped", swapped, {}, {}},
        {"the last five gone, one new at the end",
         shorter,
         {L"16", L"17", L"18", L"19", L"20"},
         {L"40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signals.clear();
        serve(c.ids);
        // An empty list stands for no signal at all, not for a signal without events. When both
        // kinds occur, the removal comes first.
        std::vector<Signal> expected;
        if (!c.removed.empty()) expected.push_back({false, c.removed});
        if (!c.added.empty()) expected.push_back({true, c.added});
        ASSERT_EQ(signals.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(signals[i].added, expected[i].added);
            EXPECT_EQ(signals[i].ids, expected[i].ids);
        }
        // The stored order follows the reply even when nothing is signalled: after the swap the
        // log must start with 2, 1 although no event was removed or added.
        EventIds log;
        for (const auto& e : manager.GetEvents()) log.push_back(e.id);
        EventIds ids;
        for (const int id : c.ids) ids.push_back(std::to_wstring(id));
        EXPECT_EQ(log, ids);
    }
}

TEST_F(EventLogManagerTest, RepliesThatAreNotTheLogChangeNothing) {
    manager.Update(IEventLogManager::GET_ALL);
    RunUpdates(1);
    const std::string path = R"("path": "/api/history", "times": 1, )";
    // In the truncated body event 9 is finished before the text breaks off, and still it must not
    // reach the log: a reply is applied as a whole or not at all. Every following update also
    // shows that a failed one does not hold up the queue.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"status 500", R"("status": 500)"},
        {"cut off in the second event",
         R"x("status": 200, "body": "<calllog partial=\"false\"><log><id>9</id></log><log><id>1")x"},
        {"another root", R"("status": 200, "body": "<history partial=\"false\"/>")"},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        Fault("{" + path + fault + "}");
        const std::size_t before = lab.JournalEntriesUnder("/api/history").size();
        manager.Update(IEventLogManager::GET_ALL);
        RunFaulted(before);
        EXPECT_EQ(signals.size(), 1u);
        EXPECT_EQ(manager.GetEventCount(), 5);
    }
    // Ids that are no 32-bit number are passed over when the latest id is taken.
    Fault("{" + path +
          R"("status": 200, "body": "<calllog partial=\"false\"><log><id>x</id></log>)"
          R"(<log><id>3</id></log><log><id>99999999999</id></log></calllog>"})");
    // The first of the two updates is answered by the fault and adds no authenticated request, so
    // one more than before is enough to wait for.
    const std::size_t answered = Queries().size();
    manager.Update(IEventLogManager::GET_AFTER);
    manager.Update(IEventLogManager::GET_AFTER);
    RunUpdates(answered + 1);
    // The first reply is marked complete and therefore replaces the log, although a partial update
    // had asked for it. All five old events leave, event 3 too, because the new one has an id and
    // nothing else. Then 4 and 5 are added by the second update, which gives 1 + 2 + 1 = 4
    // signals.
    ASSERT_EQ(signals.size(), 4u);
    EXPECT_EQ(signals[1].ids.size(), 5u);
    EXPECT_EQ(signals[2].ids, (EventIds{L"x", L"3", L"99999999999"}));
    EXPECT_EQ(signals[3].ids, (EventIds{L"4", L"5"})) << "the lab's events after 3";
    EXPECT_EQ(Queries().back(), "update_type=UPDATE_TYPE_GET_AFTER&id=3");
}

TEST_F(EventLogManagerTest, WithoutAnAddressUpdatesAreDroppedAndDoNotBlockTheQueue) {
    Configure(false);
    EXPECT_FALSE(manager.Update(IEventLogManager::GET_ALL));
    Configure(true);
    // Had the refused update kept its place, this one would wait behind it forever and no request
    // would reach the lab.
    EXPECT_TRUE(manager.Update(IEventLogManager::GET_ALL)) << "not held back";
    RunUpdates(1);
    EXPECT_EQ(manager.GetEventCount(), 5);
    // Stopping clears the log and reports the five events as removed. After that an update is
    // refused even though the address is configured.
    manager.Stop();
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_FALSE(signals[1].added);
    EXPECT_EQ(signals[1].ids.size(), 5u);
    EXPECT_EQ(manager.GetEventCount(), 0);
    EXPECT_FALSE(manager.Update(IEventLogManager::GET_ALL));
}

}  // namespace
