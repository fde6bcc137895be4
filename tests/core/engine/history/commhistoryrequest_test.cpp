/*
 * Sends single history requests to a lab server and checks the parsed document or the reported
 * failure. A request is built with a URL and two callbacks, sent as GET, PUT or DELETE, and ends
 * in one shared outcome on which the tests wait. It must stay alive until then, since destroying
 * it cancels its callbacks. The tests that change the server's history fetch it again afterwards,
 * so they check the server's view and not a local one.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/history/commhistoryrequest.h"
#include "historylab.h"

namespace {

using mdl::CommHistoryRequest;
using mdl::ICommHistoryManager;
using mdl::commhist::HistoryItem;

// Lets the API layer's 10 s retry of a 403 come without waiting for it.
constexpr std::chrono::milliseconds kRetryStep{11000};

struct Outcome {
    bool success = false;
    int transferCode = 0;
    long status = 0;
};

struct CommHistoryRequestTest : ::testing::Test, testsupport::HistoryLab {
    // Empty until one of the two callbacks has run, which is what the waits look for.
    std::optional<Outcome> outcome;

    std::unique_ptr<CommHistoryRequest> Make(const std::wstring& url) {
        // Clears the previous result, or the next wait would end at once on an old outcome. All
        // requests share this one field, so only one may be under way at a time.
        outcome.reset();
        return std::make_unique<CommHistoryRequest>(
            *queue, url,
            [this](long status) {
                outcome = Outcome{true, 0, status};
            },
            [this](int code, long status) {
                outcome = Outcome{false, code, status};
            });
    }
    // Sends a GET and waits for it; the document on success.
    std::shared_ptr<mdl::commhist::HistoryDocument> Fetch(ICommHistoryManager::FilterState filter,
                                                          std::int64_t since = 0) {
        // The request is a local that lives through the wait. The document is shared, so it can be
        // returned after the request is gone.
        auto request = Make(address.Fetch(filter, since));
        request->Get();
        EXPECT_TRUE(Await([&] { return outcome.has_value(); }, kRetryStep));
        // A timeout and a reported failure both give null, so callers check the pointer before
        // they read the items.
        if (!outcome || !outcome->success) return nullptr;
        return request->GetDocument();
    }
    // Keeps the order of the document, so the comparisons also check that items arrive in
    // ascending order.
    static std::vector<std::int64_t> Ids(const mdl::commhist::HistoryDocument& d) {
        std::vector<std::int64_t> ids;
        for (const auto& item : d.items) ids.push_back(item->itemId);
        return ids;
    }
};

TEST_F(CommHistoryRequestTest, FetchesEachFilterWithTheTicketAndLinksMediaToCalls) {
    struct Case {
        ICommHistoryManager::FilterState filter;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {
        {ICommHistoryManager::FILTER_ALL, {101, 102, 103, 104, 105, 106, 107, 108}},
        {ICommHistoryManager::FILTER_MISSED, {103, 104}},
        {ICommHistoryManager::FILTER_INBOX, {103, 104, 105, 106, 108}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const auto document = Fetch(c.filter);
        ASSERT_TRUE(document);
        EXPECT_EQ(Ids(*document), c.ids);
    }
    const auto entries = lab.JournalEntriesUnder("/api/commlog/");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].method, "GET");
    // The ticket is added at the end as the t parameter; the address built by the test does not
    // contain it.
    EXPECT_EQ(entries[1].query, "itemType=MISSED_CALL&t=HIST");
    EXPECT_EQ(entries[1].headers.at("accept"), "application/xml; charset=utf-8");

    const auto all = Fetch(ICommHistoryManager::FILTER_ALL);
    ASSERT_TRUE(all);
    // Gives an empty pointer for an id that is not in the document.
    const auto find = [&](std::int64_t id) {
        for (const auto& item : all->items)
            if (item->itemId == id) return item;
        return std::shared_ptr<HistoryItem>();
    };
    EXPECT_TRUE(find(104)->hasMediaItem);
    EXPECT_EQ(find(105)->itemType, HistoryItem::VOICEMAIL);
    ASSERT_EQ(find(105)->relatedItems.size(), 1u);
    EXPECT_EQ(find(105)->relatedItems[0].lock(), find(104));
    EXPECT_TRUE(find(105)->url.ends_with(L"/history-media/105.wav"));
    EXPECT_TRUE(find(101)->startTime.has_value());
    EXPECT_EQ(find(101)->remoteParty.number, L"1002");
}

TEST_F(CommHistoryRequestTest, SinceGivesOnlyNewerItemsAndFlushCacheComesOnce) {
    AdminHistory("generate?count=5");  // 110..114, 114 a voicemail of the missed call 113
    AdminHistory("flush");
    const auto newer = Fetch(ICommHistoryManager::FILTER_ALL, 111);
    ASSERT_TRUE(newer);
    // The bound is exclusive: since=111 begins with 112.
    EXPECT_EQ(Ids(*newer), (std::vector<std::int64_t>{112, 113, 114}));
    EXPECT_TRUE(newer->flushCache);
    EXPECT_EQ(newer->hintCount, 3);
    // The last item is the voicemail 114, which finds its call because 113 is in the same reply.
    EXPECT_TRUE(newer->items.back()->relatedItems.size() == 1);
    const auto again = Fetch(ICommHistoryManager::FILTER_ALL, 111);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->flushCache);
}

TEST_F(CommHistoryRequestTest, PutAndDeleteChangeTheServersHistory) {
    auto seen = Make(address.MarkAllSeen(104));
    seen->Put();
    ASSERT_TRUE(Await([&] { return outcome.has_value(); }, kRetryStep));
    EXPECT_TRUE(outcome->success);
    auto played = Make(address.MarkPlayed({105}));
    played->Put();
    ASSERT_TRUE(Await([&] { return outcome.has_value(); }, kRetryStep));
    // Sent only after the two marks are answered, so the fetch below sees all three changes.
    auto removed = Make(address.DeleteItems({102, 106}));
    removed->Delete();
    ASSERT_TRUE(Await([&] { return outcome.has_value(); }, kRetryStep));
    EXPECT_TRUE(outcome->success);

    const auto after = Fetch(ICommHistoryManager::FILTER_ALL);
    ASSERT_TRUE(after);
    EXPECT_EQ(Ids(*after), (std::vector<std::int64_t>{101, 103, 104, 105, 107, 108}));
    for (const auto& item : after->items) {
        SCOPED_TRACE(item->itemId);
        // The bound of MarkAllSeen is inclusive: marking up to 104 leaves 104 seen and 105 unseen.
        EXPECT_EQ(item->isSeen, item->itemId <= 104);
        // Played carries over to the call the voicemail was left on.
        EXPECT_EQ(item->isPlayed, item->itemId == 105 || item->itemId == 104);
    }

    auto missed = Make(address.DeleteAll(ICommHistoryManager::FILTER_MISSED, 108));
    missed->Delete();
    ASSERT_TRUE(Await([&] { return outcome.has_value(); }, kRetryStep));
    const auto rest = Fetch(ICommHistoryManager::FILTER_ALL);
    ASSERT_TRUE(rest);
    // Of the missed calls, 103 and 104 lie at or below 108 and are gone. The voicemail 105 stays,
    // although the call it belonged to was deleted.
    EXPECT_EQ(Ids(*rest), (std::vector<std::int64_t>{101, 105, 107, 108}));
}

TEST_F(CommHistoryRequestTest, FailuresReachTheFailureCallbackAndNothingHalfRead) {
    struct Case {
        const char* fault;
        int transferCode;
        long status;
    };
    // The transfer code is 0 throughout, because in each case an HTTP reply did arrive; it is the
    // status or the body that makes it a failure.
    const Case cases[] = {
        {R"({"path": "/api/commlog/", "status": 500, "times": 1})", 0, 500},
        // Only 200 counts: an empty 204 is no history.
        {R"({"path": "/api/commlog/", "status": 204, "times": 1})", 0, 204},
        {R"({"path": "/api/commlog/", "status": 403, "times": -1})", 0, 403},
        // Cut off after the first item: the reply is refused as a whole.
        {R"({"path": "/api/commlog/", "status": 200, "contentType": "application/xml",)"
         R"( "body": "<communicationLog><historyItems><historyItem><itemId>1</itemId>)"
         R"(</historyItem><historyItem><itemId>2", "times": 1})",
         0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Removes the fault of the previous round, since the 403 armed with -1 would otherwise
        // answer every later request.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(c.fault);
        auto request = Make(address.Fetch(ICommHistoryManager::FILTER_ALL, 0));
        request->Get();
        ASSERT_TRUE(Await([&] { return outcome.has_value(); }, kRetryStep));
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->transferCode, c.transferCode);
        EXPECT_EQ(outcome->status, c.status);
        // The first item of the cut-off reply was complete, yet it must not appear in the
        // document.
        EXPECT_TRUE(request->GetDocument()->items.empty());
    }
}

TEST_F(CommHistoryRequestTest, DeletingTheRequestSilencesIt) {
    // Held long enough that a busy machine's journal poll still finds the answer under way.
    lab.ArmFault(R"({"path": "/api/commlog/", "delayMs": 1500, "times": 1})");
    auto request = Make(address.Fetch(ICommHistoryManager::FILTER_ALL, 0));
    request->Get();
    // Waits until the server has the request. Its answer is still held back, so the deletion below
    // hits a request that is really under way.
    ASSERT_TRUE(loop.RunUntil([&] { return !lab.JournalEntriesUnder("/api/commlog/").empty(); },
                              std::chrono::seconds(10)));
    request.reset();
    // Past the held answer's arrival.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(2000));
    Settle();
    EXPECT_FALSE(outcome.has_value());
}

}  // namespace
