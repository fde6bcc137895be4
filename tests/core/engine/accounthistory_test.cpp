// The history services the engine gives each account, signed in as alice against the lab: they
// reach the lab with the account's own configuration, tickets and credentials, and media land
// in the account's cache below the user's XDG cache folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>
#include <set>

#include "engine/core/icontactservices.h"
#include "engine/core/ivcardcache.h"
#include "engine/history/icommhistorymanager.h"
#include "engine/history/ieventlogmanager.h"
#include "engine/history/logevent.h"
#include "signinfixture.h"

namespace {

namespace fs = std::filesystem;
using mdl::ICommHistoryManager;
using mdl::IEventLogManager;

struct AccountHistoryTest : signin::SignInTest {
    void SetUp() override {
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    }
    // alice's folder: the hex of her user name below the program's cache folder.
    fs::path UserFolder() const { return home.CacheHome() / "dialcraft" / "616c696365"; }
};

TEST_F(AccountHistoryTest, TheAccountsHistoryFillsFromTheServerAndItsMediaLandInItsCache) {
    ICommHistoryManager* history = account->GetCommHistoryManager();
    ASSERT_NE(history, nullptr);
    std::set<std::int64_t> added;
    std::list<long> failures;
    boost::signals2::scoped_connection changed =
        history->ConnectItemsChanged([&](const auto& in, const auto&, const auto&) {
            for (const auto& item : in) added.insert(item->itemId);
        });
    boost::signals2::scoped_connection failed = history->ConnectActionFailed(
        [&](ICommHistoryManager::Action, long status) { failures.push_back(status); });

    history->Refresh(0);
    ASSERT_TRUE(Await([&] { return added.size() == 8 || !failures.empty(); }))
        << "the account's own ticket and configuration reach the lab";
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(*added.begin(), 101);

    long fetched = 0;
    boost::signals2::scoped_connection onFetched =
        history->ConnectItemDataFetched([&](const auto&, int, long status) { fetched = status; });
    history->FetchItemData(history->GetItem(105));
    ASSERT_TRUE(Await([&] { return fetched != 0; }));
    EXPECT_EQ(fetched, 200);
    mdl::IVcardCache* cache = account->GetVcardCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->HasVoicemail(105));
    EXPECT_TRUE(fs::exists(UserFolder() / "105_voicemail.wav"));
    EXPECT_EQ(fs::status(UserFolder()).permissions() & fs::perms::all, fs::perms::owner_all)
        << "made private when the configuration arrived";
}

TEST_F(AccountHistoryTest, TheContactsShareTheAccountsCacheWhichForgetsThemAtSignOut) {
    mdl::IVcardCache* cache = account->GetVcardCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(account->GetContactServices()->GetVcardCache(), cache);
    cache->StoreVcard(L"bob", L"v1", "BEGIN:VCARD");
    EXPECT_EQ(cache->GetVcard(L"bob", L"v1"), "BEGIN:VCARD");

    // Served from memory while signed in; signing out forgets it, so only the file could serve.
    const fs::path card = UserFolder() / "626f62_vcard";
    ASSERT_TRUE(fs::exists(card));
    fs::remove(card);
    EXPECT_EQ(cache->GetVcard(L"bob", L"v1"), "BEGIN:VCARD");
    ASSERT_TRUE(SignOutAndAwait());
    EXPECT_EQ(cache->GetVcard(L"bob", L"v1"), "");
}

TEST_F(AccountHistoryTest, TheAccountsCallLogFillsFromTheServer) {
    IEventLogManager* log = account->GetEventLogManager();
    ASSERT_NE(log, nullptr);
    int added = 0;
    boost::signals2::scoped_connection onAdded = log->ConnectEventsAdded(
        [&](const std::list<mdl::LogEvent>& events) { added += static_cast<int>(events.size()); });
    lab.Admin("POST", "/_admin/calllog/alice/generate?count=2");
    EXPECT_TRUE(log->Update(IEventLogManager::GET_ALL));
    ASSERT_TRUE(Await([&] { return added == 7; })) << added;
    EXPECT_EQ(log->GetEventCount(), 7);
}

}  // namespace
