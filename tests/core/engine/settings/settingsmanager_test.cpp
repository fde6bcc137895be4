/*
 * Runs the settings store against real files and a real keyring, and checks what reaches the disk,
 * what reads back and who is told. A test opens a store, which loads the file, then changes it
 * either by single SetValue calls or by a SettingsChangeSet, which applies itself when its scope
 * ends. The result is judged through the store's getters, through the raw text of the file, or
 * through a second store opened on the same folder. Single values are on disk once the store is
 * destroyed, so tests that look for them there close the store first, while an applied batch is
 * written at once.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/deviceactivationrecord.h"
#include "engine/core/settingnotfound.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/securekeys.h"
#include "engine/settings/settingsmanager.h"
#include "engine/settings/settingswriteerror.h"
#include "orliskutils/logging.h"
#include "platform/linux/linuxsecurity.h"
#include "support/dbussession.h"
#include "support/keyringsession.h"
#include "support/memorysettingsmanager.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/temphome.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
    // load or a mode change right after sees the whole file. Earlier content is replaced.
    std::ofstream(path) << text;
}

unsigned Mode(const fs::path& path) {
    // Zeroed so that a path that cannot be examined gives mode 0, which matches none of the modes
    // the tests expect.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type bits and keeps the permissions: 0100600 for a regular file becomes 0600.
    return st.st_mode & 0777;
}

// What the process logged while `scope` ran.
std::string LoggedDuring(const std::function<void()>& scope) {
    // A fresh folder for each call, so a count over the returned text covers this scope alone and
    // not an earlier load or save.
    testsupport::TempDir logs;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(logs.Path().wstring(), L"settings");
    scope();
    logging->DisableFileOutput();
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs.Path())) text += ReadFile(entry.path());
    return text;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The user settings store on a private HOME, with a real Secret Service (gnome-keyring on a
// private session bus) protecting its secrets.
class SettingsManagerTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The paths below need `home`, and
    // the keyring is built on `bus`, so it has to go before the bus does.
    testsupport::TempHome home;
    testsupport::DbusSession bus;
    std::optional<testsupport::KeyringSession> keyring{std::in_place, bus};
    fs::path folder = home.ConfigHome() / "dialcraft";
    fs::path file = folder / "config.dat";

    // A store as the application makes it, with data protection of its own (a fresh process's).
    std::unique_ptr<mdl::SettingsManager> Open(std::optional<fs::path> roaming = std::nullopt) {
        // Without `roaming` the default folder is used, which lies under the private HOME. The new
        // LinuxSecurity shares no object with that of an earlier store, so a secret that reads
        // back in a second store came through the file and the keyring, not from memory.
        mdl::SettingsManager::Options options = mdl::SettingsManager::DefaultOptions();
        options.security = std::make_shared<mdl::LinuxSecurity>();
        if (roaming) options.roamingFolder = *roaming;
        auto store = std::make_unique<mdl::SettingsManager>(options);
        store->Load();
        return store;
    }
};

TEST_F(SettingsManagerTest, ABrandNewInstallationGetsAPrivateFileAtTheCurrentVersion) {
    auto store = Open();
    EXPECT_EQ(store->GetSettingsFolder(true), folder);
    EXPECT_EQ(store->GetSettingsFolder(false), home.DataHome() / "dialcraft");
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(file), 0600u);
    // The loaded version is what the file said before the load, 0 when there was no file. The
    // setting itself already holds the current version.
    EXPECT_EQ(store->GetLoadedConfigVersion(), 0);
    EXPECT_EQ(store->GetInt(L"/general/config-version"), 36);
    EXPECT_EQ(store->GetString(L"/server/exchange/enabled"), L"0");
    EXPECT_EQ(store->GetString(L"/server/exchange/windows-login"), L"1");
    EXPECT_EQ(store->GetString(L"server/exchange/user-pwd"), L"");
    // Read while the store is still open, so it is the load that wrote the file, not the save at
    // the end.
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("config-version=36"), std::string::npos) << text;
    EXPECT_NE(text.find("[server/exchange]"), std::string::npos) << text;
}

// A folder or file left open to others (by hand, a copy, an older version) is closed again by the
// next load and by every save, before a secret is written into it.
TEST_F(SettingsManagerTest, LooseFolderAndFileModesAreRestrictedOnLoadAndOnEverySave) {
    struct Case {
        unsigned folderMode, fileMode;
    };
    // Both loose, both open to writing as well, only the file loose, only the folder loose.
    const Case cases[] = {{0755, 0644}, {0777, 0666}, {0700, 0644}, {0755, 0600}};
    // Expected once per load or save, however many paths were restricted: 0755 with 0644 gives one
    // note, and so does 0700 with 0644.
    const std::string note = "others could use the settings";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.folderMode << " " << c.fileMode);
        // Each case has a folder of its own. The name carries the modes in decimal, so 0755 and
        // 0644 give "loose493-420", while the trace above prints them in octal.
        const fs::path roaming = home.ConfigHome() / ("loose" + std::to_string(c.folderMode) + "-" +
                                                      std::to_string(c.fileMode));
        const fs::path config = roaming / "config.dat";
        // Sets the modes outright, because those of a newly created file depend on the process's
        // umask.
        const auto loosen = [&] {
            fs::permissions(roaming, static_cast<fs::perms>(c.folderMode));
            fs::permissions(config, static_cast<fs::perms>(c.fileMode));
        };
        WriteFile(config, "[general]\nconfig-version=36\n");
        loosen();
        std::unique_ptr<mdl::SettingsManager> store;
        std::string logged = LoggedDuring([&] { store = Open(roaming); });
        EXPECT_EQ(Mode(roaming), 0700u);
        EXPECT_EQ(Mode(config), 0600u);
        EXPECT_EQ(Count(logged, note), 1u) << logged;

        // The batch applies when `changes` goes out of scope at the end of this lambda, so the
        // save falls inside LoggedDuring. The 1 makes it a stored batch; 0 would keep it to this
        // run.
        const auto save = [&](const wchar_t* secret) {
            mdl::SettingsChangeSet changes(*store, 1);
            changes.SetString(L"/server/user-pwd", secret);
        };
        // The load has already closed both paths. They are opened again so that the modes seen
        // next are the work of the save.
        loosen();
        logged = LoggedDuring([&] { save(L"secret"); });
        EXPECT_EQ(Mode(roaming), 0700u);
        EXPECT_EQ(Mode(config), 0600u) << "the saved file is the temporary one, renamed";
        EXPECT_NE(ReadFile(config).find("user-pwd_2="), std::string::npos);
        EXPECT_EQ(Count(logged, note), 1u) << logged;

        logged = LoggedDuring([&] { save(L"other"); });
        EXPECT_EQ(Count(logged, note), 0u) << "nothing to restrict, nothing logged";

        loosen();
        store->SetValue(L"/server/user-pwd", L"last");
        // Destroying the store writes the single value set above, and this save has to restrict
        // the modes as well.
        store.reset();
        EXPECT_EQ(Mode(roaming), 0700u) << "the save at the end";
        EXPECT_EQ(Mode(config), 0600u);
    }
}

TEST_F(SettingsManagerTest, SecretsAreStoredProtectedUnderTheirOwnNameAndReadBack) {
    {
        auto store = Open();
        EXPECT_TRUE(store->SetValue(L"/server/user-pwd", L"s3cret p\u00e4ss"));
        store->SetValue(L"/server/address", L"https://pbx.example");
    }
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << "a secret reached the file in the clear";
    EXPECT_NE(text.find("user-pwd_2="), std::string::npos) << text;
    // The plain name with its "=" does not match "user-pwd_2=", so this finds only an unprotected
    // entry.
    EXPECT_EQ(text.find("user-pwd="), std::string::npos) << text;
    EXPECT_NE(text.find("address=https://pbx.example"), std::string::npos) << text;
    auto store = Open();
    // The non-ASCII letter checks that the text survives conversion and protection in both
    // directions.
    EXPECT_EQ(store->GetString(L"/server/user-pwd"), L"s3cret p\u00e4ss");
}

TEST_F(SettingsManagerTest, MissingOrUnreadableValuesThrowOrGiveTheDefault) {
    auto store = Open();
    // Trailing text spoils the whole number: "12x" is not read as 12 but treated like an absent
    // key.
    store->SetValue(L"/general/count", L"12x");
    store->SetValue(L"/general/flag", L"2");
    for (const wchar_t* key : {L"/general/absent", L"/general/count"}) {
        EXPECT_THROW(store->GetInt(key), mdl::SettingNotFound) << key;
        EXPECT_EQ(store->GetInt(key, 7), 7) << key;
    }
    // Only a proper boolean counts. "2" is not taken as true, and the next line gets true from the
    // default it passes.
    EXPECT_THROW(store->GetBool(L"/general/flag"), mdl::SettingNotFound);
    EXPECT_TRUE(store->GetBool(L"/general/flag", true));
    try {
        store->GetString(L"/general/absent");
        ADD_FAILURE() << "no exception";
    } catch (const mdl::SettingNotFound& e) {
        EXPECT_STREQ(e.what(), "SettingNotFound exception: did not find: /general/absent");
    }
    EXPECT_EQ(store->GetString(L"/general/absent", L"d"), L"d");
}

TEST_F(SettingsManagerTest, ABatchIsWrittenOnceAndHeardOncePerListener) {
    auto store = Open();
    int server = 0, address = 0, general = 0;
    auto c1 = store->ConnectSettingChanged(L"/server", [&] { ++server; });
    auto c2 = store->ConnectSettingChanged(L"/server/address", [&] { ++address; });
    // A prefix without its leading slash still matches "/general/...".
    auto c3 = store->ConnectSettingChanged(L"general", [&] { ++general; });
    {
        // Two changes under "/server" and two under "/general", yet each listener hears one call,
        // after the batch is applied.
        mdl::SettingsChangeSet changes(*store, 1);
        changes.SetString(L"/server/address", L"a");
        changes.SetString(L"/server/user-name", L"alice");
        changes.SetInt(L"/general/view", 3);
        changes.SetBool(L"/general/first-time", false);
    }
    EXPECT_EQ(server, 1);
    EXPECT_EQ(address, 1);
    EXPECT_EQ(general, 1);
    EXPECT_NE(ReadFile(file).find("view=3"), std::string::npos) << "written when applied";
    {
        // Setting a value to what it already is does not count as a change, so this batch notifies
        // nobody.
        mdl::SettingsChangeSet same(*store, 1);
        same.SetString(L"/server/address", L"a");
        same.SetInt(L"/general/view", 3);
    }
    { mdl::SettingsChangeSet empty(*store, 1); }
    store->SetValue(L"/server/address", L"b");
    EXPECT_EQ(server, 1) << "unchanged values, empty batches and single writes tell nobody";
    {
        mdl::SettingsChangeSet prefix(*store, 1);
        // "/server/addressbook" is another setting, but its text begins with "/server/address", so
        // that listener goes from 1 to 2.
        prefix.SetString(L"/server/addressbook", L"x");
    }
    EXPECT_EQ(address, 2) << "prefixes compare as raw text";
    EXPECT_EQ(store->GetBool(L"/general/first-time"), false);
}

TEST_F(SettingsManagerTest, ValuesForThisRunOnlyWinOverTheFileAndAreNotWritten) {
    {
        auto store = Open();
        // Stored first, so that the batch below has a value in the file to cover.
        store->SetValue(L"/general/view", L"1");
        {
            // With 0 the batch lives in this store only: its values win on reading, and closing
            // the store does not write them.
            mdl::SettingsChangeSet run(*store, 0);
            run.SetInt(L"/general/view", 2);
            run.SetInt(L"/general/count", -42);
            run.SetBool(L"/general/flag", true);
            run.SetString(L"/server/user-pwd", L"transient secret");
        }
        EXPECT_EQ(store->GetInt(L"/general/view"), 2);
        EXPECT_EQ(store->GetInt(L"/general/count"), -42);
        EXPECT_TRUE(store->GetBool(L"/general/flag"));
        EXPECT_EQ(store->GetString(L"/server/user-pwd"), L"transient secret");
    }
    EXPECT_EQ(ReadFile(file).find("count"), std::string::npos);
    auto store = Open();
    // The stored 1 shows again, since the 2 was never written over it.
    EXPECT_EQ(store->GetInt(L"/general/view"), 1);
    // The secret was never stored, so it is missing, which is not the same as being empty.
    EXPECT_THROW(store->GetString(L"/server/user-pwd"), mdl::SettingNotFound);
}

TEST_F(SettingsManagerTest, ADeviceActivationRecordStandsForTheServerAndTheUser) {
    auto store = Open();
    // The old values go in first, to show that the record hides them on reading without erasing
    // them.
    store->SetValue(L"/server/address", L"https://old.example");
    store->SetValue(L"/server/user-name", L"olduser");
    store->SetValue(L"/server/user-pwd", L"oldpwd");
    EXPECT_FALSE(store->HasDeviceActivationTicket());
    store->SetValue(L"/server/device-activation-info",
                    mdl::SerializeDeviceActivationInfo(
                        {L"alice", L"TICKET", L"https://pbx.example:8443", L"example"}));
    EXPECT_TRUE(store->HasDeviceActivationTicket());
    EXPECT_EQ(store->GetString(L"/server/address"), L"https://pbx.example:8443");
    EXPECT_EQ(store->GetString(L"/server/user-name"), L"alice");
    // While the record is in force the stored password is withheld, even though the record
    // supplies the address and the user name.
    EXPECT_EQ(store->GetString(L"/server/user-pwd"), L"");
    EXPECT_NE(store->GetDeviceActivationInfo().find(L"TICKET"), std::wstring::npos);
    EXPECT_EQ(ReadFile(file).find("TICKET"), std::string::npos);
    // An empty ticket makes the whole record count as absent, so the stored password is visible
    // again below.
    store->SetValue(L"/server/device-activation-info",
                    mdl::SerializeDeviceActivationInfo({L"alice", L"", L"x", L"y"}));
    EXPECT_FALSE(store->HasDeviceActivationTicket()) << "a record without a ticket";
    EXPECT_EQ(store->GetDeviceActivationInfo(), L"");
    EXPECT_EQ(store->GetString(L"/server/user-pwd"), L"oldpwd");
}

TEST_F(SettingsManagerTest, AnOlderFileHasItsPlainSecretsProtected) {
    WriteFile(file,
              "[general]\nconfig-version=35\n[server]\nuser-pwd=plain secret\naddress=a\n"
              "[configuration/tickets]\nCONTACT=T1\n");
    {
        auto store = Open();
        // The loaded version stays at 35 after the upgrade, so a caller can still tell what the
        // file was, while the setting has moved to 36.
        EXPECT_EQ(store->GetLoadedConfigVersion(), 35);
        EXPECT_EQ(store->GetInt(L"/general/config-version"), 36);
        EXPECT_EQ(store->GetString(L"/server/user-pwd"), L"plain secret");
        EXPECT_EQ(store->GetString(L"/configuration/tickets/CONTACT"), L"T1");
    }
    // Passwords and tickets are both secrets and leave the plain text, while the address is an
    // ordinary setting and stays readable.
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("plain secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("CONTACT=T1"), std::string::npos) << text;
    EXPECT_NE(text.find("user-pwd_2="), std::string::npos) << text;
    EXPECT_NE(text.find("address=a"), std::string::npos) << text;
}

TEST_F(SettingsManagerTest, AFileAtTheCurrentVersionIsNotUpgraded) {
    // Plain secrets are converted only on the way up from an older version. This file already says
    // 36, so its plain entry is left alone and ignored.
    WriteFile(file, "[general]\nconfig-version=36\n[server]\nuser-pwd=plain\n");
    auto store = Open();
    EXPECT_EQ(store->GetLoadedConfigVersion(), 36);
    EXPECT_THROW(store->GetString(L"/server/user-pwd"), mdl::SettingNotFound)
        << "a plain entry is never read as a secret";
}

TEST_F(SettingsManagerTest, ALockedKeyringKeepsTheOldSecretAndReportsTheFailure) {
    // The temporary store is destroyed at the end of this statement, which saves the secret before
    // the file is read on the next line.
    Open()->SetValue(L"/server/user-pwd", L"old");
    const std::string before = ReadFile(file);
    // Locked before the second store is opened, so that its fresh data protection has no access
    // from the start.
    keyring->LockLoginCollection();
    auto store = Open();
    EXPECT_EQ(store->GetString(L"/server/user-pwd"), L"") << "unreadable secrets read as empty";
    EXPECT_FALSE(store->SetValue(L"/server/user-pwd", L"new"));
    int heard = 0;
    auto connection = store->ConnectSettingChanged(L"/server", [&] { ++heard; });
    testsupport::MemorySettingsManager elsewhere;  // the batch's own store, applied to at its end
    // The batch would apply itself to its own store when destroyed. Giving it a separate one in
    // memory lets the test apply it to `store` by an explicit call, where the exception can be
    // caught.
    mdl::SettingsChangeSet changes(elsewhere, 1);
    changes.SetString(L"/server/user-pwd", L"new");
    changes.SetString(L"/server/address", L"https://pbx.example");
    // One setting that cannot be protected does not stop the rest: the address is applied and
    // announced, and the failure is still reported by the exception.
    EXPECT_THROW(store->ApplyChangeSet(changes), mdl::SettingsWriteError);
    EXPECT_EQ(heard, 1) << "the address did change";
    store.reset();
    const std::string after = ReadFile(file);
    const auto secret = [](const std::string& text) {
        // Takes the entry up to the end of its line. If it is the last line and has no newline,
        // the length is cut to what remains of the text.
        const auto at = text.find("user-pwd_2=");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    // Without this check, two files that both lack the entry would compare as equal below.
    EXPECT_FALSE(secret(before).empty());
    EXPECT_EQ(secret(after), secret(before)) << "the old protected value stays";
    EXPECT_NE(after.find("address=https://pbx.example"), std::string::npos);
}

// As root, permission bits stop nothing: the folder is made unusable by a regular file in its
// place.
TEST_F(SettingsManagerTest, AnUnusableFolderIsReportedAndTheRunGoesOnInMemory) {
    WriteFile(home.Home() / "blocked", "a file, not a folder");
    // Opening does not throw although the folder cannot be made, and the defaults are still
    // served.
    auto store = Open(home.Home() / "blocked" / "dialcraft");
    EXPECT_EQ(store->GetString(L"/server/exchange/enabled"), L"0");
    int heard = 0;
    auto connection = store->ConnectSettingChanged(L"/general", [&] { ++heard; });
    testsupport::MemorySettingsManager elsewhere;
    mdl::SettingsChangeSet changes(elsewhere, 1);
    changes.SetInt(L"/general/view", 2);
    // The exception reports the failed write only. By then the value is set in memory and the
    // listener has been called, so a caller must not take it to mean that nothing changed.
    EXPECT_THROW(store->ApplyChangeSet(changes), mdl::SettingsWriteError);
    EXPECT_EQ(store->GetInt(L"/general/view"), 2);
    EXPECT_EQ(heard, 1);
}

TEST_F(SettingsManagerTest, AFailedWriteLeavesTheEarlierFileWhole) {
    auto store = Open();
    {
        mdl::SettingsChangeSet changes(*store, 1);
        changes.SetString(L"/general/first", L"kept");
    }
    const std::string before = ReadFile(file);
    // The folder is moved away under the open store and a regular file takes its path, so the next
    // write has nowhere to go.
    fs::rename(folder, home.Home() / "moved");
    WriteFile(folder, "in the folder's place");
    testsupport::MemorySettingsManager elsewhere;
    mdl::SettingsChangeSet changes(elsewhere, 1);
    changes.SetString(L"/general/second", L"lost");
    EXPECT_THROW(store->ApplyChangeSet(changes), mdl::SettingsWriteError);
    // The obstacle must go first, since a folder cannot be renamed onto a regular file.
    fs::remove(folder);
    fs::rename(home.Home() / "moved", folder);
    EXPECT_EQ(ReadFile(file), before);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    // The one entry is config.dat. A temporary file left from a save would make it two.
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

TEST_F(SettingsManagerTest, ClearingTheSignInKeepsTheUserNamesAndTheInstance) {
    auto store = Open();
    // Gives every secure key the same value, so the loop below can tell the kept ones from the
    // cleared ones.
    for (const auto& key : mdl::SecureKeys()) store->SetValue(key, L"v");
    mdl::ClearSecureSettings(*store);
    for (const auto& key : mdl::SecureKeys()) {
        const bool kept = key == L"/server/user-name" ||
                          key == L"/activationdlg/server/user-name" || key == L"/server/instance";
        // Cleared keys read as empty and do not throw SettingNotFound.
        EXPECT_EQ(store->GetString(key), kept ? L"v" : L"") << key;
    }
    // The key is recognised without its leading slash.
    EXPECT_TRUE(mdl::IsSecureKey(L"configuration/tickets/REMOTE_CALL_CONTROL"));
    EXPECT_FALSE(mdl::IsSecureKey(L"/server/address"));
}

TEST_F(SettingsManagerTest, TypedMembersReadTheirKeysWithTheirDefaults) {
    auto store = Open();
    EXPECT_FALSE(store->IsCallControlEnabled());
    EXPECT_FALSE(store->GetAnswerWithEnter());
    EXPECT_EQ(store->GetAnswerPlaceType(), L"");
    // With no position stored, the caller's default comes back, here -1.
    EXPECT_EQ(store->GetSashPosition(L"Attendant", -1), -1);
    EXPECT_TRUE(store->GetLogApi2(true));
    // Tells a setting that was never made from one that is switched off.
    EXPECT_FALSE(store->HasDebugLogsSetting());
    // Set by its raw key, which pins down the name that the typed getter reads.
    store->SetValue(L"/general/enable-call-control", L"1");
    store->SetSashPosition(L"Attendant", 240);
    store->SetAnswerPlaceType(L"mobile");
    store->SetLogApi2(false);
    store->SetDebugLogsEnabled(true);
    EXPECT_TRUE(store->IsCallControlEnabled());
    // The view's name becomes part of the key, so "Attendant" is stored under
    // /view/Attendant/sash.
    EXPECT_EQ(store->GetInt(L"/view/Attendant/sash"), 240);
    EXPECT_EQ(store->GetAnswerPlaceType(), L"mobile");
    // The stored false wins over the default of true.
    EXPECT_FALSE(store->GetLogApi2(true));
    EXPECT_TRUE(store->GetDebugLogsEnabled());
    EXPECT_TRUE(store->HasDebugLogsSetting());
    EXPECT_EQ(store->GetApplicationVersion().empty(), false);
}

}  // namespace
