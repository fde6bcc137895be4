/*
 * Runs VcardCache in a temporary home: contact cards and photos are kept by id and version,
 * voicemails and faxes by a numeric item id. Contacts live both in memory and on disk, so tests
 * delete a file or call Restart to tell which of the two answered. User folders and contact files
 * are named by the hex of the user name or id, media files by the decimal item id. The hourly
 * timer runs on virtual time, but the age of a file is its modification time measured against the
 * real clock.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/history/vcardcache.h"
#include "engine/settings/xdgfolders.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"

namespace {

namespace fs = std::filesystem;
using mdl::VcardCache;

// A file that is missing or cannot be opened reads as an empty string, so a failed comparison is
// the sign of it.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

unsigned Mode(const fs::path& path) {
    struct stat info {};
    // lstat looks at the entry itself and would not follow a symbolic link. The mask keeps the
    // permission bits and drops the file type.
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The file system lists entries in no fixed order, so they are sorted before being compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// A cache for bob in a private HOME, on a virtual-time loop.
struct VcardCacheTest : ::testing::Test {
    // The order of the members matters. The home comes first, since the initializer of root asks
    // for the cache folder and must see the private HOME. The cache comes last, so it is destroyed
    // while the account, settings and loop it was built on still exist.
    testsupport::TempHome home;
    testsupport::VirtualEventLoop loop;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    fs::path root = mdl::XdgCacheHome() / "dialcraft";
    std::unique_ptr<VcardCache> cache;

    VcardCacheTest() {
        settings.Seed(L"/server/user-name", L"bob");
        settings.Seed(L"/server/address", L"https://pbx.example.com");
        Restart();
    }
    // A new cache object, as in the next run of the program.
    void Restart() {
        // The old cache goes first because its destructor deletes media files. Assigning straight
        // away would build the new cache while the old one is still there.
        cache.reset();
        cache = std::make_unique<VcardCache>(account, root);
    }
    fs::path Folder() const { return root / "626f62"; }  // hex of "bob"
    void Age(const fs::path& file, std::chrono::hours age) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    }
};

TEST_F(VcardCacheTest, VersionsKeepOnlyThePathOfAServerAddress) {
    // Dropping scheme, host and port lets a card fetched through one node match the same path on
    // another, and the query stays because it is part of the version. A host with a capital
    // letter, an address without a path, another scheme and a plain tag are kept whole.
    const struct {
        const wchar_t* version;
        const wchar_t* normalized;
    } cases[] = {
        {L"https://node1.example.com:8443/api/vcard/7?rev=2", L"/api/vcard/7?rev=2"},
        {L"http://10.0.0.1/api/vcard/7", L"/api/vcard/7"},
        {L"https://Node1.example.com/api/vcard/7", L"https://Node1.example.com/api/vcard/7"},
        {L"https://node1.example.com", L"https://node1.example.com"},
        {L"ftp://node1/x", L"ftp://node1/x"},
        {L"etag-42", L"etag-42"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VcardCache::NormalizeVersion(c.version), c.normalized) << c.version;
    }
}

TEST_F(VcardCacheTest, AVcardIsServedForItsVersionAcrossNodesAndRuns) {
    const std::wstring id = L"alice@example.com";
    EXPECT_EQ(cache->GetVcard(id, L"https://a.example.com/v/1"), "") << "nothing stored yet";
    cache->StoreVcard(id, L"https://node1.example.com:8443/v/1?x=ü", "BEGIN:VCARD\nFN:Äl\n");
    // Scheme, host and port all differ from those of the store, but both versions come down to the
    // same path and query, so this is a hit.
    EXPECT_EQ(cache->GetVcard(id, L"http://node2.example.com/v/1?x=ü"), "BEGIN:VCARD\nFN:Äl\n");
    EXPECT_EQ(cache->GetVcard(id, L"https://node1.example.com/v/2"), "");

    const fs::path file = Folder() / "616c696365406578616d706c652e636f6d_vcard";
    ASSERT_TRUE(fs::exists(file)) << "a miss leaves the file";
    // The first line of the file is the normalized version and the rest is the card as given. That
    // line lets a later run decide whether the file still fits.
    EXPECT_EQ(Read(file), "/v/1?x=\xc3\xbc\nBEGIN:VCARD\nFN:Äl\n") << "the version as UTF-8";

    Restart();
    EXPECT_EQ(cache->GetVcard(id, L"/v/1?x=ü"), "BEGIN:VCARD\nFN:Äl\n") << "read from the file";
    EXPECT_EQ(cache->GetVcard(L"carol", L"/v/1?x=ü"), "");

    // A version line with nothing after it matches the version asked for, yet it must not count as
    // an empty card.
    Write(file, "/v/1?x=\xc3\xbc\n");
    Restart();
    EXPECT_EQ(cache->GetVcard(id, L"/v/1?x=ü"), "") << "a file without a vCard is a miss";
}

TEST_F(VcardCacheTest, APhotoReadAfterARestartFillsMemoryAndRestoresItsJpeg) {
    // The length is given because the bytes include a zero. They also include line breaks, so a
    // reader may split the file at the first one only, the one that ends the version.
    const std::string photo("\xff\xd8\xff\xe0\n\0\x01 JFIF\r\n", 14);
    cache->StorePhoto(L"7", L"https://h.example.com/photo/7", photo);
    // A photo is stored twice: the _image file starts with the version line, while the .jpg holds
    // the bare picture.
    const fs::path image = Folder() / "37_image", jpeg = Folder() / "37.jpg";
    EXPECT_EQ(Read(image), "/photo/7\n" + photo);
    EXPECT_EQ(Read(jpeg), photo);

    Restart();
    fs::remove(jpeg);
    EXPECT_EQ(cache->GetPhoto(L"7", L"/photo/8"), "");
    EXPECT_FALSE(fs::exists(jpeg)) << "a miss writes nothing";
    EXPECT_EQ(cache->GetPhoto(L"7", L"/photo/7"), photo);
    EXPECT_EQ(Read(jpeg), photo);
    // With the _image file gone there is no version left on disk to compare, so this hit shows
    // that the read before it filled memory.
    fs::remove(image);
    EXPECT_EQ(cache->GetPhoto(L"7", L"/photo/7"), photo) << "now served from memory";
}

TEST_F(VcardCacheTest, HostileIdsAndUserNamesStayInsideTheFolder) {
    const std::wstring ids[] = {L"../../escape", L"..", L"a/b", L"/etc/passwd", L"x\n_vcard"};
    // As hex, dots, slashes and line breaks turn into plain digits: ".." becomes 2e2e and "a/b"
    // becomes 612f62. No id can name a parent or a subfolder.
    for (const auto& id : ids) cache->StoreVcard(id, L"1", "card");
    EXPECT_EQ(Names(Folder()),
              (std::vector<std::string>{"2e2e2f2e2e2f657363617065_vcard", "2e2e_vcard",
                                        "2f6574632f706173737764_vcard", "612f62_vcard",
                                        "780a5f7663617264_vcard"}));
    for (const auto& id : ids) EXPECT_EQ(cache->GetVcard(id, L"1"), "card");
    std::size_t files = 0;
    // Counts below root as a whole, so that a file written into another user's folder would show
    // as well.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 5u);

    settings.Seed(L"/server/user-name", L"../../x");
    // The same cache object follows the changed user name into another folder, and that name is
    // turned into hex just as ids are.
    cache->StoreVcard(L"id", L"1", "card");
    EXPECT_TRUE(fs::exists(root / "2e2e2f2e2e2f78" / "6964_vcard"));
    settings.Seed(L"/server/user-name", L"");
    EXPECT_FALSE(cache->StoreVoicemail(1, "x")) << "no user, no folder";
    EXPECT_EQ(cache->GetVoicemailPath(1), L"");
}

TEST_F(VcardCacheTest, TheFolderAndItsFilesAreTheUsersAlone) {
    // The folder and one card exist beforehand with open permissions. Storing must tighten what it
    // finds, not just create new entries with the right mode.
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms::all);
    Write(Folder() / "31_vcard", "v\nan older card, open to all");
    fs::permissions(Folder() / "31_vcard", fs::perms::all);
    cache->StoreVcard(L"1", L"v", "card");
    cache->StorePhoto(L"1", L"v", "photo");
    ASSERT_TRUE(cache->StoreVoicemail(1, "RIFF"));
    ASSERT_TRUE(cache->StoreFax(1, "%PDF"));
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(Folder()), 0700u);
    for (const auto& name : Names(Folder())) EXPECT_EQ(Mode(Folder() / name), 0600u) << name;
    // The five are the card, the two files of the photo, the voicemail and the fax. A leftover
    // part file would make six.
    EXPECT_EQ(Names(Folder()).size(), 5u) << "no file under way is left behind";
}

TEST_F(VcardCacheTest, MediaFilesLiveAsLongAsTheCacheThatWroteThem) {
    // A negative id and the largest 64-bit id are both valid and appear in the file name as plain
    // decimal numbers.
    ASSERT_TRUE(cache->StoreVoicemail(-5, std::string("RIFF\0\1", 6)));
    ASSERT_TRUE(cache->StoreFax(9223372036854775807, "%PDF-1.4"));
    cache->StoreVcard(L"c", L"v", "card");
    EXPECT_EQ(cache->GetVoicemailPath(-5), (Folder() / "-5_voicemail.wav").wstring());
    EXPECT_EQ(cache->GetFaxPath(9223372036854775807),
              (Folder() / "9223372036854775807_fax.pdf").wstring());
    EXPECT_TRUE(cache->HasVoicemail(-5));
    EXPECT_TRUE(cache->HasFax(9223372036854775807));
    // Voicemails and faxes are looked up separately, so an id known as one kind is not reported as
    // the other.
    EXPECT_FALSE(cache->HasVoicemail(9223372036854775807));
    EXPECT_FALSE(cache->HasFax(-5));
    EXPECT_EQ(Read(Folder() / "-5_voicemail.wav"), std::string("RIFF\0\1", 6));

    // The destructor removes the media files this cache stored but leaves the card, which is meant
    // to serve the next run.
    cache.reset();
    EXPECT_EQ(Names(Folder()), (std::vector<std::string>{"63_vcard"}));
}

TEST_F(VcardCacheTest, AFinishedDownloadIsMovedIntoPlaceOnlyFromTheFolder) {
    fs::create_directories(Folder());
    const fs::path inside = Folder() / ".part-abc", outside = home.Home() / "secret";
    Write(inside, "WAVE");
    Write(outside, "mine");
    // The file is taken over by a move, so its old name is gone afterwards. The path must lie in
    // the user's folder: the secret in the home folder is refused although it exists and could be
    // read.
    EXPECT_TRUE(cache->StoreVoicemailFile(3, inside));
    EXPECT_EQ(Read(Folder() / "3_voicemail.wav"), "WAVE");
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_FALSE(cache->StoreFaxFile(3, Folder() / ".part-missing"));
    EXPECT_FALSE(cache->StoreFaxFile(3, outside));
    EXPECT_FALSE(cache->HasFax(3));
    // A download that was moved in counts as the cache's own and goes with it, like one stored
    // from bytes.
    cache.reset();
    EXPECT_FALSE(fs::exists(Folder() / "3_voicemail.wav"));
}

TEST_F(VcardCacheTest, AMediaFileThatCannotBeWrittenIsReported) {
    fs::create_directories(root);
    // A plain file under the folder's name makes it impossible to create the folder, so every
    // write to disk fails. Media calls report that, since media have to exist as files, while a
    // contact can still be served from memory.
    Write(Folder(), "a file where the folder should be");
    EXPECT_FALSE(cache->StoreVoicemail(1, "x"));
    EXPECT_FALSE(cache->StoreFax(1, "x"));
    EXPECT_FALSE(cache->HasVoicemail(1));
    cache->StoreVcard(L"c", L"v", "card");
    EXPECT_EQ(cache->GetVcard(L"c", L"v"), "card") << "memory keeps what the disk refused";
}

TEST_F(VcardCacheTest, TheSweepRemovesOldContactAndMediaFilesOnly) {
    cache->StoreVcard(L"old", L"v", "card");
    cache->StoreVcard(L"new", L"v", "card");
    cache->StorePhoto(L"pic", L"v", "photo");
    ASSERT_TRUE(cache->StoreFax(2, "%PDF"));
    Write(Folder() / "1_voicemail.wav", "from an earlier run");
    Write(Folder() / ".part-Xy12ab", "an abandoned download");
    Write(Folder() / "notes.txt", "not ours");
    Write(Folder() / "x_voicemail.wav", "no item id");
    // The limit is 14 days, or 336 hours: 337 hours is too old and 335 is not. Each file is judged
    // by its own age, so the old _image goes while its fresh .jpg stays. Names that fit none of
    // the cache's patterns stay however old they are, among them x_voicemail.wav, whose x is no
    // number.
    const struct {
        const char* name;
        int ageHours;
        bool stays;
    } files[] = {
        {"6f6c64_vcard", 14 * 24 + 1, false}, {"6e6577_vcard", 14 * 24 - 1, true},
        {"706963_image", 15 * 24, false},     {"706963.jpg", 1, true},
        {"2_fax.pdf", 20 * 24, false},        {"1_voicemail.wav", 400 * 24, false},
        {".part-Xy12ab", 15 * 24, false},     {"notes.txt", 400 * 24, true},
        {"x_voicemail.wav", 400 * 24, true},
    };
    // Ages are set after all the writing, because a write would make the file new again.
    for (const auto& f : files) Age(Folder() / f.name, std::chrono::hours(f.ageHours));
    cache->FlushExpiredCache();
    for (const auto& f : files) EXPECT_EQ(fs::exists(Folder() / f.name), f.stays) << f.name;

    fs::remove(Folder() / "6e6577_vcard");
    EXPECT_EQ(cache->GetVcard(L"new", L"v"), "card") << "a fresh contact stays in memory";
    // The file on disk carries version w, so it cannot answer a request for v. A hit here could
    // come from nothing but an entry left in memory.
    Write(Folder() / "6f6c64_vcard", "w\ncard from disk");
    EXPECT_EQ(cache->GetVcard(L"old", L"v"), "") << "an old contact left memory with its file";
}

TEST_F(VcardCacheTest, TheHourlySweepStartsOnce) {
    cache->StartFlushTimer();
    // The second call must not add a timer, or the folder would be swept twice an hour.
    cache->StartFlushTimer();
    EXPECT_EQ(loop.ActiveTimers(), 1u);
    cache->StoreVcard(L"old", L"v", "card");
    Age(Folder() / "6f6c64_vcard", std::chrono::hours(15 * 24));
    loop.AdvanceBy(std::chrono::minutes(59));
    EXPECT_TRUE(fs::exists(Folder() / "6f6c64_vcard")) << "the first sweep waits an hour";
    loop.AdvanceBy(std::chrono::minutes(1));
    EXPECT_FALSE(fs::exists(Folder() / "6f6c64_vcard"));
    // Destroying the cache also ends its timer, which would otherwise fire for an object that is
    // gone.
    cache.reset();
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

TEST_F(VcardCacheTest, AnotherServerOrUserWipesEveryUsersCache) {
    // Each setting is changed by itself, so either one must be enough to cause the wipe.
    for (const wchar_t* key : {L"/server/address", L"/server/user-name"}) {
        SCOPED_TRACE(key);
        cache->StoreVcard(L"c", L"v", "card");
        ASSERT_TRUE(cache->StoreVoicemail(1, "RIFF"));
        // The wipe covers hex-named folders of users who are not signed in, but leaves other
        // entries of root alone, such as keep.txt.
        fs::create_directories(root / "636172");  // carol's
        Write(root / "636172" / "63_vcard", "v\ncard");
        Write(root / "keep.txt", "not a user's");
        {
            // The change set has a scope of its own, so that it is finished before the checks look
            // at the folder.
            mdl::SettingsChangeSet change(settings, 0);
            change.SetString(key, std::wstring(L"changed-") + key);
        }
        EXPECT_EQ(Names(root), (std::vector<std::string>{"keep.txt"}));
        EXPECT_EQ(cache->GetVcard(L"c", L"v"), "") << "memory is emptied too";
        settings.Seed(L"/server/user-name", L"bob");
    }
}

TEST_F(VcardCacheTest, AccountEventsMakeTheFolderAndForgetContacts) {
    // The folder is there with mode 0700 as soon as the configuration arrives, before anything has
    // been stored.
    cache->OnAccountEvent(
        std::make_shared<mdl::UserAccountEvent>(mdl::UserAccountEvent::kConfigurationReceived));
    EXPECT_EQ(Mode(Folder()), 0700u);
    cache->StoreVcard(L"c", L"v", "card");
    // With the file deleted, memory alone can answer. That shows registration keeps the contacts
    // while going idle drops them.
    fs::remove(Folder() / "63_vcard");
    cache->OnAccountEvent(
        std::make_shared<mdl::UserAccountEvent>(mdl::UserAccountEvent::kRegistered));
    EXPECT_EQ(cache->GetVcard(L"c", L"v"), "card");
    cache->OnAccountEvent(std::make_shared<mdl::UserAccountEvent>(mdl::UserAccountEvent::kIdle));
    EXPECT_EQ(cache->GetVcard(L"c", L"v"), "");
}

}  // namespace
