/*
 * Downloads voicemails, recordings and faxes from a lab server and checks the cached files, the
 * reported codes and the requests sent. The first fixture drives one fetcher at a time against a
 * cache in a private home directory. The second adds the history manager, which starts the
 * downloads for items it has fetched itself and reports their ends through one signal. Results
 * carry two numbers, a code for the transfer and an HTTP status, and both are needed to tell a
 * success from a refusal, a broken connection or a file that could not be stored.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/history/commhistorymanager.h"
#include "engine/history/historyitemdatafetcher.h"
#include "engine/history/vcardcache.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/settings/xdgfolders.h"
#include "historylab.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/runcommand.h"
#include "support/temphome.h"

namespace {

namespace fs = std::filesystem;
using mdl::HistoryItemDataFetcher;
using mdl::commhist::HistoryItem;

// Reads in binary mode so that the bytes can be compared unchanged. A file that cannot be opened
// gives an empty text, so callers should compare it with something known not to be empty.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The start values differ from 0 and -1, which the tests expect as real results, so an outcome
// that was never signalled cannot pass for one of them.
struct FetchOutcome {
    int transferCode = -100;
    long status = -100;
    int signals = 0;
};

// alice's media downloads from the lab over TLS into her cache in a private HOME.
struct MediaFetchTest : ::testing::Test, testsupport::HistoryLab {
    // Must stay ahead of the cache and the folder below: both ask for the cache directory while
    // they are initialised and have to see the private home, not the real one.
    testsupport::TempHome home;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    mdl::VcardCache cache{account, mdl::XdgCacheHome() / "dialcraft"};
    fs::path folder = mdl::XdgCacheHome() / "dialcraft" / "616c696365";  // hex of "alice"

    // The name and address are seeded before the cache is told that the configuration has arrived,
    // since the folder checked by the tests is named after the user.
    MediaFetchTest() {
        settings.Seed(L"/server/user-name", L"alice");
        settings.Seed(L"/server/address", lab.BaseUrlW());
        cache.OnAccountEvent(
            std::make_shared<mdl::UserAccountEvent>(mdl::UserAccountEvent::kConfigurationReceived));
    }

    static std::shared_ptr<HistoryItem> Item(HistoryItem::ItemType type, std::int64_t id,
                                             const std::wstring& url) {
        // Sets just the type, id and address, with no history service behind the item.
        auto item = std::make_shared<HistoryItem>();
        item->itemType = type;
        item->itemId = id;
        item->url = url;
        return item;
    }
    std::wstring MediaUrl(std::int64_t id, const char* extension) const {
        return Url("/history-media/" + std::to_string(id) + "." + extension);
    }
    // The media as an independent client (curl) receives them.
    std::string LabMedia(const char* extension) const {
        // Fetches item 1 whatever item a test is about, so the comparisons rely on the lab serving
        // the same bytes for all items of one extension. These requests reach the lab as well, so
        // a test that counts journal entries has to do so before calling this.
        const auto result =
            testsupport::RunCommand({"curl", "-sS", "--cacert", lab.CaFile().string(),
                                     lab.BaseUrl() + "/history-media/1." + extension + "?t=HIST"});
        EXPECT_TRUE(result.Succeeded()) << result.errors;
        return result.output;
    }
    void SetCap(int bytes) {
        mdl::SettingsChangeSet change(settings, 0);
        change.SetInt(HistoryItemDataFetcher::kMaxBytesKey, bytes);
    }
    // Starts a download of `item` and runs until it is signalled.
    FetchOutcome Fetch(const std::shared_ptr<HistoryItem>& item) {
        auto fetcher = std::make_shared<HistoryItemDataFetcher>(account, tickets, cache, item);
        FetchOutcome outcome;
        auto connection = fetcher->Connect(
            [&](const std::shared_ptr<HistoryItemDataFetcher>& done, int code, long status) {
                EXPECT_EQ(done, fetcher);
                // The new value is built from the old count before it is assigned, so a second
                // signal raises the count to 2 and is caught below.
                outcome = {code, status, outcome.signals + 1};
            });
        // A refused start leaves the outcome untouched, with no signals. The test without a ticket
        // relies on this.
        if (!fetcher->Start()) return outcome;
        EXPECT_FALSE(fetcher->Start()) << "one download at a time";
        EXPECT_TRUE(Await([&] { return outcome.signals > 0; }));
        // Waiting on after the first signal gives an unwanted second one the chance to arrive
        // before the count is checked.
        Settle();
        EXPECT_EQ(outcome.signals, 1);
        return outcome;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MediaFetchTest, VoicemailRecordingAndFaxAreCachedByteForByte) {
    // A recording is stored under the same kind of file name as a voicemail, so item 108 becomes
    // 108_voicemail.wav.
    const struct {
        HistoryItem::ItemType type;
        std::int64_t id;
        const char* extension;
        const char* file;
    } cases[] = {
        {HistoryItem::VOICEMAIL, 105, "wav", "105_voicemail.wav"},
        {HistoryItem::RECORDING, 108, "wav", "108_voicemail.wav"},
        {HistoryItem::FAX, 106, "pdf", "106_fax.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const FetchOutcome outcome = Fetch(Item(c.type, c.id, MediaUrl(c.id, c.extension)));
        EXPECT_EQ(outcome.transferCode, 0);
        EXPECT_EQ(outcome.status, 200);
    }
    // Taken before the comparison downloads below, which would add entries of their own. Three
    // entries for three items also show that a download needs a single request.
    const auto sent = lab.JournalEntriesUnder("/history-media/");
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& c : cases) {
        const std::string media = LabMedia(c.extension);
        // Guards the comparison that follows: without it, an empty download and a missing file
        // would count as equal.
        ASSERT_GT(media.size(), 100u);
        EXPECT_EQ(Read(folder / c.file), media) << c.file;
    }
    EXPECT_TRUE(cache.HasVoicemail(105));
    EXPECT_TRUE(cache.HasFax(106));
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"105_voicemail.wav", "106_fax.pdf", "108_voicemail.wav"}));
    // The item's address has no query, so the ticket was added when the download was sent.
    EXPECT_EQ(sent[0].query, "t=HIST");
}

TEST_F(MediaFetchTest, FailuresLeaveNothingInTheCache) {
    const std::wstring wav = MediaUrl(105, "wav");
    // The two numbers vary independently. A refused download has transfer code 0 because an answer
    // did arrive, and its status says why it failed. A dropped connection has a code other than 0
    // and status 0. Status 204 is a success in HTTP, but here it must leave no file either.
    const struct {
        const char* what;
        const char* fault;
        std::wstring url;
        int cap;
        int transferCode;
        long status;
    } cases[] = {
        {"refused", R"({"path": "/history-media/", "status": 404})", wav, 0, 0, 404},
        {"other 2xx", R"({"path": "/history-media/", "status": 204})", wav, 0, 0, 204},
        {"dropped", R"({"path": "/history-media/", "drop": true})", wav, 0, 52, 0},
        {"over the cap", nullptr, wav, 16043, HistoryItemDataFetcher::kTooLargeCode, 0},
        {"foreign origin", nullptr,
         orlisk::Utf8ToWideString(lab.ApiBaseUrl()) + L"/history-media/105.wav", 0,
         HistoryItemDataFetcher::kRefusedAddressCode, 0},
        {"plain http", nullptr,
         orlisk::Utf8ToWideString(lab.PlainBaseUrl()) + L"/history-media/105.wav", 0,
         HistoryItemDataFetcher::kRefusedAddressCode, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These faults have no limit on how often they apply, so one left armed would answer the
        // next case as well. The journal is cleared too, because the check for "nothing sent" must
        // see this case alone.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ClearJournal();
        if (c.fault) lab.ArmFault(c.fault);
        // Set in every round, since the small cap of one case would otherwise stay in the settings
        // for the next.
        SetCap(c.cap);
        const FetchOutcome outcome = Fetch(Item(HistoryItem::VOICEMAIL, 105, c.url));
        EXPECT_EQ(outcome.transferCode, c.transferCode);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(Files().empty()) << "no partial or refused file stays";
        if (c.transferCode == HistoryItemDataFetcher::kRefusedAddressCode) {
            EXPECT_TRUE(lab.JournalEntriesUnder("/history-media/").empty()) << "nothing sent";
        }
    }
    // The voicemail has 16044 bytes: a cap of 16043 refused it above, and a cap equal to its size
    // lets it through. The last case armed no fault, so the lab answers normally here.
    SetCap(16044);
    EXPECT_EQ(Fetch(Item(HistoryItem::VOICEMAIL, 105, wav)).status, 200) << "exactly the cap";
}

TEST_F(MediaFetchTest, MediaTheCacheCannotKeepAreSignalledMinusOne) {
    // With a plain file in place of the folder, no file can be created below it. The transfer
    // still ends with code 0, and the status of -1 alone tells that the media were received but
    // not kept.
    fs::remove_all(folder);
    std::ofstream(folder) << "a file where the folder should be";
    for (const auto& [type, extension] :
         {std::pair{HistoryItem::VOICEMAIL, "wav"}, std::pair{HistoryItem::FAX, "pdf"}}) {
        const FetchOutcome outcome = Fetch(Item(type, 105, MediaUrl(105, extension)));
        EXPECT_EQ(outcome.transferCode, 0) << extension;
        EXPECT_EQ(outcome.status, -1) << extension;
    }
}

TEST_F(MediaFetchTest, ItemsWithoutMediaStoreNothingAndNoTicketSendsNothing) {
    // The type decides whether the bytes are stored, not whether they are fetched: the call is
    // downloaded with status 200 and then leaves no file.
    const FetchOutcome call = Fetch(Item(HistoryItem::INCOMING_CALL, 101, MediaUrl(101, "wav")));
    EXPECT_EQ(call.status, 200);
    EXPECT_TRUE(Files().empty());

    tickets.tickets.clear();
    EXPECT_EQ(Fetch(Item(HistoryItem::VOICEMAIL, 105, MediaUrl(105, "wav"))).signals, 0);
    Settle();
    // The single entry belongs to the call above, so the attempt without a ticket sent nothing.
    EXPECT_EQ(lab.JournalEntriesUnder("/history-media/").size(), 1u);
}

// The history service's downloads, of the items it fetched from the lab.
struct ServiceMediaFetchTest : MediaFetchTest {
    mdl::CommHistoryManager manager{account, http, tickets, account, cache};
    // Declared before the connection so that it outlives it, because the slot appends to this
    // list.
    std::vector<std::tuple<std::int64_t, int, long>> fetched;
    boost::signals2::scoped_connection connection = manager.ConnectItemDataFetched(
        [this](const mdl::CommHistoryManager::ItemPtr& item, int code, long status) {
            fetched.emplace_back(item->itemId, code, status);
        });

    // The settings must be there before the manager starts. Waiting for the first items lets the
    // tests look them up by id right away.
    ServiceMediaFetchTest() {
        account.SetRemoteSettings(AliceSettings());
        manager.Start();
        manager.Refresh(0);
        EXPECT_TRUE(Await([&] { return manager.GetTotalItemCount() > 0; }));
    }
    ~ServiceMediaFetchTest() override { manager.ForceStop(); }
};

TEST_F(ServiceMediaFetchTest, DownloadsEachMediaItemOnceAtATime) {
    const auto voicemail = manager.GetItem(105), fax = manager.GetItem(106);
    ASSERT_TRUE(voicemail && fax);
    // Four calls lead to two downloads: the repeated one is ignored while the first is still
    // running, and the call has no media to fetch. The requests are marked as running as soon as
    // the call returns, before the loop has turned.
    manager.FetchItemData(voicemail);
    manager.FetchItemData(voicemail);
    manager.FetchItemData(fax);
    manager.FetchItemData(manager.GetItem(101));  // a call: nothing to fetch
    EXPECT_TRUE(manager.IsFetchingItemData(105));
    EXPECT_TRUE(manager.IsFetchingItemData(106));
    EXPECT_FALSE(manager.IsFetchingItemData(101));
    ASSERT_TRUE(Await([&] { return fetched.size() >= 2; }));
    Settle();
    // The two downloads may end in either order, so the results are sorted before they are
    // compared.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched,
              (std::vector<std::tuple<std::int64_t, int, long>>{{105, 0, 200}, {106, 0, 200}}));
    EXPECT_EQ(lab.JournalEntriesUnder("/history-media/").size(), 2u);
    EXPECT_FALSE(manager.IsFetchingItemData(105));
    EXPECT_EQ(Read(cache.GetFaxPath(106)), LabMedia("pdf"));

    // A download that ends after the service stopped is still reported.
    manager.FetchItemData(manager.GetItem(108));
    // Stops the manager while item 108 is still being downloaded. The fixture's destructor stops
    // it once more, so stopping twice has to be harmless.
    manager.ForceStop();
    ASSERT_TRUE(Await([&] { return fetched.size() == 3; }));
    EXPECT_EQ(fetched.back(), (std::tuple<std::int64_t, int, long>{108, 0, 200}));
}

TEST_F(ServiceMediaFetchTest, AForeignMediaAddressIsReportedAsFailed) {
    lab.ClearJournal();
    // The admin call answers with the id of the new item as text. Its address points to another
    // origin than the configured server, which is what makes the download refuse it.
    const std::string id =
        AdminHistory("add?type=VOICEMAIL&url=" + lab.ApiBaseUrl() + "/history-media/110.wav");
    // Continues from the latest known id, so that the item just added is picked up.
    manager.Refresh(manager.GetLatestItemId());
    ASSERT_TRUE(Await([&] { return manager.GetItem(std::stoll(id)) != nullptr; }));
    manager.FetchItemData(manager.GetItem(std::stoll(id)));
    ASSERT_TRUE(Await([&] { return !fetched.empty(); }));
    // A refusal goes through the same signal as a finished download, with its own code and status
    // 0, so a listener that waits for the item is not left without an answer.
    EXPECT_EQ(fetched[0], (std::tuple<std::int64_t, int, long>{
                              std::stoll(id), HistoryItemDataFetcher::kRefusedAddressCode, 0}));
    EXPECT_TRUE(lab.JournalEntriesUnder("/history-media/").empty());
}

}  // namespace
