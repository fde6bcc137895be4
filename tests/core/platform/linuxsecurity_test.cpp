/*
 * Checks that text protected with a per-user key can be read back, and where that key lives: in a
 * private key file or in the Secret Service's keyring. Many tests protect with one LinuxSecurity
 * and unprotect with another, which has to fetch the key from its store as a later run would.
 * Failing calls return -1 and leave the output as it was. The keyring tests also hold that a key
 * which cannot be reached is never replaced by a new one, since blobs made with the first would
 * then be unreadable.
 */
#include "platform/linux/linuxsecurity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "orliskutils/textconversion.h"
#include "support/dbussession.h"
#include "support/keyringsession.h"
#include "support/mappedobjects.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/stoppedprocess.h"
#include "support/temphome.h"
#include "support/waituntil.h"

namespace fs = std::filesystem;
using mdl::LinuxSecurity;

namespace {

// Outputs start with this, so a failed call that cleared or overwrote them is noticed.
const std::string kUntouched = "untouched";

mode_t Mode(const fs::path& path) {
    // Zeroed, so a failed stat yields mode 0, which matches none of the modes expected here.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Data protection on a machine without a Secret Service: no session bus at all.
class KeyFileSecurity : public ::testing::Test {
protected:
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    fs::path keyFile = home.DataHome() / "dialcraft" / "data-protection.key";

    void SetUp() override {
        // DISPLAY goes as well, since D-Bus can use an X display to find or start a session bus
        // when no address is set.
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        env.Unset("DISPLAY");
    }
    std::string Protected(LinuxSecurity& security, const std::wstring& text) {
        std::string blob;
        // An ASSERT cannot be used in a function that returns a value, so after a failure the
        // caller goes on with whatever is in blob.
        EXPECT_EQ(security.Protect(text, blob), 0);
        return blob;
    }
};

TEST_F(KeyFileSecurity, RoundTripsEveryTextAsItsUtf8Bytes) {
    LinuxSecurity security;
    // The text with a null inside is built with its length, 10, because the plain literal would
    // end at the null. The empty text must round-trip as well.
    const std::wstring texts[] = {L"", L"s3cret", L"Gr\u00fc\u00dfe \U0001F600 \u4f60\u597d",
                                  std::wstring(L"nul\0inside", 10), std::wstring(20000, L'x')};
    for (const auto& text : texts) {
        std::string plain;
        ASSERT_EQ(security.Unprotect(Protected(security, text), plain), 0);
        EXPECT_EQ(plain, orlisk::ToNarrowString(text));
    }
}

TEST_F(KeyFileSecurity, KeyIsKeptInAPrivateFileAndServesTheNextRun) {
    std::string blob;
    {
        // Gone before the second object is made, which leaves that one only the file to get the
        // key from.
        LinuxSecurity first;
        blob = Protected(first, L"password");
    }
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    EXPECT_EQ(Mode(keyFile), 0600u);
    EXPECT_EQ(Mode(keyFile.parent_path()), 0700u);
    LinuxSecurity second;
    std::string plain;
    ASSERT_EQ(second.Unprotect(blob, plain), 0);
    EXPECT_EQ(plain, "password");
}

// Preparing fetches (here: makes) the key in the background; the first protect then uses it.
TEST_F(KeyFileSecurity, PrepareFetchesTheKeyBeforeTheFirstUse) {
    LinuxSecurity security;
    security.Prepare();
    // A second call, perhaps while the first fetch is still under way, must do no harm.
    security.Prepare();
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return fs::exists(keyFile); }, std::chrono::seconds(10)));
    // Read as soon as the file is seen, so the file has to appear with all its bytes rather than
    // be created empty and filled later.
    std::ifstream file(keyFile, std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(key.size(), 32u);
    const std::string blob = Protected(security, L"password");

    LinuxSecurity later;  // a second process, reading the same key file
    std::string plain;
    ASSERT_EQ(later.Unprotect(blob, plain), 0);
    EXPECT_EQ(plain, "password");
}

TEST_F(KeyFileSecurity, EachProtectUsesAFreshNonce) {
    LinuxSecurity security;
    const std::string a = Protected(security, L"same");
    const std::string b = Protected(security, L"same");
    EXPECT_NE(a, b);
    // One version byte, a 12-byte nonce, 4 bytes of ciphertext for the 4 of "same", and a 16-byte
    // tag: 33 in all.
    EXPECT_EQ(a.size(), 1 + 12 + 4 + 16u);
    EXPECT_EQ(a[0], '\x01');
}

TEST_F(KeyFileSecurity, DamagedOrForeignBlobsFailAndLeaveTheOutputAlone) {
    LinuxSecurity security;
    const std::string blob = Protected(security, L"password");
    // Changes a single bit of a copy. For "password" the blob is 37 bytes, with the nonce at 1 to
    // 12, the ciphertext at 13 to 20 and the tag from 21, so each position used below falls in the
    // part it is named for. The 28 bytes of the "too short" case are one less than the blob of an
    // empty text.
    auto flipped = [&](std::size_t at) {
        std::string copy = blob;
        copy[at] ^= 0x01;
        return copy;
    };
    // Shares the key file and differs only in the key's name, so its failure shows that the name
    // counts too.
    LinuxSecurity otherName(
        {.keyName = "another-key", .keyFile = keyFile, .useSecretService = true});
    // Has a key file path of its own, so the key that made the blob is out of its reach.
    LinuxSecurity otherUser({.keyFile = home.Home() / "other.key", .useSecretService = false});
    struct Case {
        const char* what;
        LinuxSecurity* security;
        std::string blob;
    } cases[] = {
        {"version", &security, flipped(0)},
        {"nonce", &security, flipped(5)},
        {"ciphertext", &security, flipped(14)},
        {"tag", &security, flipped(blob.size() - 1)},
        {"truncated", &security, blob.substr(0, blob.size() - 1)},
        {"too short", &security, blob.substr(0, 28)},
        {"empty", &security, ""},
        {"not a blob", &security, std::string(64, 'A')},
        {"another key name", &otherName, blob},
        {"another user's key", &otherUser, blob},
    };
    for (const auto& c : cases) {
        std::string out = kUntouched;
        EXPECT_EQ(c.security->Unprotect(c.blob, out), -1) << c.what;
        EXPECT_EQ(out, kUntouched) << c.what;
    }
}

TEST_F(KeyFileSecurity, NoUsableKeyFileMeansFailureNotAnEmptyValue) {
    // The first case puts a plain file where the key's folder belongs, which needs the parent
    // folder to exist.
    fs::create_directories(home.DataHome());
    const struct {
        const char* what;
        std::function<void()> breakIt;
    } cases[] = {
        {"folder is a file", [&] { std::ofstream(home.DataHome() / "dialcraft") << "x"; }},
        {"others may read it",
         [&] {
             fs::create_directories(keyFile.parent_path());
             // The right length, so that only the permissions can be the reason to refuse it.
             std::ofstream(keyFile) << std::string(32, 'k');
             fs::permissions(keyFile, fs::perms::owner_read | fs::perms::others_read);
         }},
        {"wrong size",
         [&] {
             fs::create_directories(keyFile.parent_path());
             // Here the permissions are right and only the length, 5 bytes instead of 32, is
             // wrong.
             std::ofstream(keyFile) << "short";
             fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
         }},
    };
    for (const auto& c : cases) {
        // Removes the plain file of the first case as well as the folders of the others.
        fs::remove_all(home.DataHome() / "dialcraft");
        c.breakIt();
        // Made anew for each case, so no key or failure held in memory carries over.
        LinuxSecurity security;
        std::string out = kUntouched;
        EXPECT_EQ(security.Protect(L"password", out), -1) << c.what;
        EXPECT_EQ(out, kUntouched) << c.what;
    }
}

TEST_F(KeyFileSecurity, ProtectFromManyThreadsAtOnceSharesOneKey) {
    LinuxSecurity security;
    std::vector<std::string> blobs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        // The threads race to make the first key. Each writes to its own element of a vector that
        // no longer grows, so the results need no lock.
        threads.emplace_back([&, i] { security.Protect(L"t" + std::to_wstring(i), blobs[i]); });
    }
    for (auto& t : threads) t.join();
    // Knows only the key that was kept, so a blob made with a key that lost the race would fail
    // here.
    LinuxSecurity later;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        std::string plain;
        ASSERT_EQ(later.Unprotect(blobs[i], plain), 0);
        EXPECT_EQ(plain, "t" + std::to_string(i));
    }
}

// Data protection with a Secret Service: a private session bus with gnome-keyring on it.
class KeyringSecurity : public ::testing::Test {
protected:
    testsupport::TempHome home;
    // Declared before the keyring, which runs on this bus and so has to be destroyed first.
    testsupport::DbusSession bus;
    // Optional, so that a test can end the keyring while the bus goes on.
    std::optional<testsupport::KeyringSession> keyring{std::in_place, bus};
    fs::path keyFile = home.DataHome() / "dialcraft" / "data-protection.key";

    // Looks the key up with a separate tool, independent of the code under test. It is stored as
    // hex, so 32 bytes show as 64 digits.
    std::string StoredKeyHex() {
        return testsupport::RunCommand(
                   {"secret-tool", "lookup", "key-name", "dialcraft-data-protection-v1"})
            .output;
    }
};

TEST_F(KeyringSecurity, KeyLivesInTheKeyringAndNoKeyFileIsWritten) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    EXPECT_EQ(StoredKeyHex().size(), 64u);
    EXPECT_FALSE(fs::exists(keyFile));
    LinuxSecurity second;
    std::string plain;
    ASSERT_EQ(second.Unprotect(blob, plain), 0);
    EXPECT_EQ(plain, "password");
}

// libsecret and GIO are opened when the keyring is first asked: the process starts without them.
TEST_F(KeyringSecurity, TheKeyringsFirstUseOpensLibsecretNotTheStart) {
    // Mapped libraries belong to the whole process, so this needs a process in which no earlier
    // test has used the keyring.
    for (const char* library : {"libsecret", "libgio"})
        EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped before main";
    LinuxSecurity security;
    std::string blob;
    ASSERT_EQ(security.Protect(L"password", blob), 0);
    EXPECT_TRUE(testsupport::IsMapped("libsecret"));
    EXPECT_EQ(StoredKeyHex().size(), 64u);
    EXPECT_FALSE(fs::exists(keyFile));
}

TEST_F(KeyringSecurity, KeyOfAnEarlierKeyFileMovesIntoTheKeyring) {
    std::string blob;
    {
        // The empty path stands for the default place, as the check for keyFile below shows.
        LinuxSecurity fileOnly({.keyFile = {}, .useSecretService = false});
        ASSERT_EQ(fileOnly.Protect(L"from the file days", blob), 0);
    }
    ASSERT_TRUE(fs::exists(keyFile));
    LinuxSecurity security;
    std::string plain;
    // Reading the old blob proves that the same key was moved, not a new one made; the file goes
    // once the keyring has it.
    ASSERT_EQ(security.Unprotect(blob, plain), 0);
    EXPECT_EQ(plain, "from the file days");
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(StoredKeyHex().size(), 64u);
}

TEST_F(KeyringSecurity, LockedKeyringIsAFailureAndNoSecondKeyIsMade) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    keyring->LockLoginCollection();
    LinuxSecurity security;
    std::string out = kUntouched;
    // Even new text is refused: protecting it would take a second key, and the first one is still
    // in the locked keyring.
    EXPECT_EQ(security.Protect(L"new", out), -1);
    EXPECT_EQ(security.Unprotect(blob, out), -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_FALSE(fs::exists(keyFile));
}

TEST_F(KeyringSecurity, WithoutTheSecretServiceLaterNoSecondKeyIsMade) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    testsupport::ScopedEnv noBus;
    noBus.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    LinuxSecurity security;
    std::string out = kUntouched;
    EXPECT_EQ(security.Protect(L"new", out), -1);
    EXPECT_EQ(security.Unprotect(blob, out), -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_FALSE(security.IsKeyringLocked()) << "no keyring answered";
}

TEST_F(KeyringSecurity, LockedEmptyKeyringMakesNoKeyAnywhere) {
    // Locked before any key was stored. The keyring cannot be searched for a key, so none is made
    // in a file either.
    keyring->LockLoginCollection();
    LinuxSecurity security;
    std::string out = kUntouched;
    EXPECT_EQ(security.Protect(L"password", out), -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_FALSE(fs::exists(keyFile));
}

// The bus starts a Secret Service of its own once the set-up one is gone: one where no keyring
// was ever set up, so it has no default keyring and can hold no key.
TEST_F(KeyringSecurity, AServiceWithoutADefaultKeyringLeavesTheKeyToTheKeyFile) {
    keyring.reset();
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    EXPECT_TRUE(fs::exists(keyFile));
    LinuxSecurity second;
    std::string plain;
    ASSERT_EQ(second.Unprotect(blob, plain), 0);
    EXPECT_EQ(plain, "password");
}

TEST_F(KeyringSecurity, AServiceWithoutADefaultKeyringMakesNoSecondKeyForOneKeptInAKeyring) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    keyring.reset();
    // The service is in the same state as in the test above, where a key file was made. The only
    // difference is the key kept earlier, so the sign of it must be found without that keyring.
    LinuxSecurity security;
    std::string out = kUntouched;
    EXPECT_EQ(security.Protect(L"new", out), -1);
    EXPECT_EQ(security.Unprotect(blob, out), -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_FALSE(fs::exists(keyFile));
}

// The default options with the key fetch's waiting time and the time a failure is remembered.
LinuxSecurity::Options Timed(std::chrono::milliseconds fetchTimeout,
                             std::chrono::milliseconds retryAfter) {
    // The other options keep their defaults, so the objects use the usual key name and places.
    LinuxSecurity::Options options;
    options.fetchTimeout = fetchTimeout;
    options.retryAfter = retryAfter;
    return options;
}

TEST_F(KeyringSecurity, AStalledKeyringTimesOutAndItsLateKeyIsTakenUp) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    // The hour of hold-off rules out a new fetch within the test, so the success at the end can
    // only come from the fetch already under way.
    LinuxSecurity security(Timed(std::chrono::milliseconds(500), std::chrono::hours(1)));
    // A stopped process keeps its bus connection but answers nothing, which makes the caller wait
    // instead of failing at once.
    testsupport::StoppedProcess daemon(keyring->Process().Pid());
    ASSERT_TRUE(daemon.Stopped());
    std::string out = kUntouched;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(security.Unprotect(blob, out), -1);
    // Far below D-Bus's own reply time-out (25 s), which bounded the wait before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(out, kUntouched);

    // The daemon answers late: the fetch under way delivers, without a new one.
    daemon.Resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Calls go on failing until the late key arrives; if the deadline passes first, out still
    // holds the untouched text and the check below fails.
    while (security.Unprotect(blob, out) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(out, "password");
}

TEST_F(KeyringSecurity, AFailureIsRememberedForAWhileThenTheKeyringIsAskedAgain) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
    }
    // The two objects differ only in how long a failure is remembered: an hour or not at all.
    LinuxSecurity remembering(Timed(std::chrono::seconds(3), std::chrono::hours(1)));
    LinuxSecurity retrying(Timed(std::chrono::seconds(3), std::chrono::milliseconds(0)));
    std::string out = kUntouched;
    {
        // The block's end restores the bus address, so the same two objects can reach the service
        // again below.
        testsupport::ScopedEnv noBus;
        noBus.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        EXPECT_EQ(remembering.Unprotect(blob, out), -1);
        EXPECT_EQ(retrying.Unprotect(blob, out), -1);
    }
    // The Secret Service is reachable again.
    EXPECT_EQ(remembering.Unprotect(blob, out), -1) << "no retry while the failure is remembered";
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(retrying.Unprotect(blob, out), 0) << "asked again once the hold-off is over";
    EXPECT_EQ(out, "password");
}

// A locked keyring is told apart from other failures and asked again at the next use: once the
// user unlocks it, the key in it serves at once, without the hold-off of other failures.
TEST_F(KeyringSecurity, ALockedKeyringIsToldAndServesAsSoonAsItIsUnlocked) {
    std::string blob;
    {
        LinuxSecurity first;
        ASSERT_EQ(first.Protect(L"password", blob), 0);
        EXPECT_FALSE(first.IsKeyringLocked());
    }
    keyring->LockLoginCollection();
    // With an hour of hold-off, success right after unlocking shows that a locked keyring is
    // exempt from it.
    LinuxSecurity security(Timed(std::chrono::seconds(3), std::chrono::hours(1)));
    std::string out = kUntouched;
    EXPECT_EQ(security.Unprotect(blob, out), -1);
    EXPECT_TRUE(security.IsKeyringLocked());

    keyring->UnlockLoginCollection();
    EXPECT_EQ(security.Unprotect(blob, out), 0);
    EXPECT_EQ(out, "password");
    // The flag follows the latest attempt and clears once the key was fetched.
    EXPECT_FALSE(security.IsKeyringLocked());
    EXPECT_FALSE(fs::exists(keyFile));
}

}  // namespace
