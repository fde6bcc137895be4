/*
 * Registers and unregisters the program as handler of the callto and tel links, and checks the
 * outcome from outside by asking the real xdg-mime and by reading the files it works on. The
 * fixture gives each test a throwaway home, so all state sits in two files there, the user's
 * desktop entry and mimeapps.list. Tests arrange that state by installing entries, naming defaults
 * or editing the list between calls to Register(). What IsRegistered() reports is compared with
 * xdg-mime's own answer, so the manager's view and the desktop's cannot drift apart unnoticed.
 */
#include "gui/desktop/calltomanager.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gui/desktop/autostartexception.h"
#include "gui/desktop/desktopentry.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/temphome.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private home whose system data folder is empty too, so only the test's entries exist, and no
// desktop session, so xdg-mime keeps to the freedesktop.org files.
class CallToManagerTest : public ::testing::Test {
protected:
    // The system folder has to exist before a test calls InstallEntry(), because an ofstream
    // creates a file but not its parent folder.
    CallToManagerTest() {
        fs::create_directories(SystemApplications());
        env_.Set("XDG_DATA_DIRS", (home_.Home() / "system").string());
        env_.Set("XDG_CONFIG_DIRS", (home_.Home() / "system-config").string());
        for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                     "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
            env_.Unset(variable);
    }

    fs::path SystemApplications() const { return home_.Home() / "system" / "applications"; }
    fs::path UserEntry() const { return home_.DataHome() / "applications" / "dialcraft.desktop"; }
    fs::path MimeAppsList() const { return home_.ConfigHome() / "mimeapps.list"; }

    // The program that `xdg-mime` names for the scheme.
    std::string Handler(const std::string& scheme) {
        // The trailing newline is cut so that a scheme without a handler compares equal to an
        // empty string.
        testsupport::CommandResult result =
            testsupport::RunCommand({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
        while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
        return result.output;
    }

    // The stream is a temporary, so the entry is closed and complete on disk before the next
    // command reads it. The %u is added here, which is why callers pass an Exec text without a
    // field code.
    void InstallEntry(const std::string& id, const std::string& exec) {
        std::ofstream(SystemApplications() / id)
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec
            << " %u\nMimeType=x-scheme-handler/callto;x-scheme-handler/tel;\n";
    }

    // A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
    void MakeDefault(const std::string& id, const std::string& scheme) {
        ASSERT_TRUE(
            testsupport::RunCommand({"xdg-mime", "default", id, "x-scheme-handler/" + scheme})
                .Succeeded());
    }

    // Members are built in this order, before the constructor body: Create() runs once the home
    // exists but before XDG_DATA_DIRS is changed. They are destroyed in reverse, the manager first
    // and the home last.
    testsupport::TempHome home_;
    testsupport::ScopedEnv env_;
    std::unique_ptr<CallToManager> manager_ = CallToManager::Create();
};

TEST_F(CallToManagerTest, RegisterRoundTrip) {
    EXPECT_FALSE(manager_->IsRegistered());
    manager_->Register(true);
    EXPECT_TRUE(manager_->IsRegistered());
    EXPECT_EQ(Handler("callto"), "dialcraft.desktop");
    EXPECT_EQ(Handler("tel"), "dialcraft.desktop");
    // No entry was installed, so the user copy names this executable.
    EXPECT_TRUE(
        gui::DesktopEntry::StartsExecutable(UserEntry(), gui::DesktopEntry::CurrentExecutable()));
    // An exit status of 0 means that the validator found no error in the generated entry.
    EXPECT_EQ(std::system(("desktop-file-validate '" + UserEntry().string() + "'").c_str()), 0);

    manager_->Register(false);
    EXPECT_FALSE(manager_->IsRegistered());
    EXPECT_EQ(Handler("callto"), "");
    EXPECT_EQ(Handler("tel"), "");
}

TEST_F(CallToManagerTest, UnregisteringKeepsOtherProgramsLines) {
    manager_->Register(true);
    // The program is appended as second choice behind another one, so unregistering has to edit
    // inside a value: "other.desktop;dialcraft.desktop;" must become "other.desktop;" while the
    // http line stays.
    std::ofstream(MimeAppsList(), std::ios::app)
        << "[Added Associations]\nx-scheme-handler/callto=other.desktop;dialcraft.desktop;\n"
           "x-scheme-handler/http=browser.desktop;\n";
    manager_->Register(false);
    const std::string list = ReadText(MimeAppsList());
    EXPECT_NE(list.find("x-scheme-handler/callto=other.desktop;\n"), std::string::npos) << list;
    EXPECT_NE(list.find("x-scheme-handler/http=browser.desktop;"), std::string::npos) << list;
    EXPECT_EQ(list.find("dialcraft.desktop"), std::string::npos) << list;
}

TEST_F(CallToManagerTest, AnotherProgramsSchemeIsOnlyTakenWhenRegistering) {
    // xdg-mime skips an entry whose program is missing.
    InstallEntry("other.desktop", "/bin/true");
    // Being registered takes both schemes. Here callto is still ours and tel is not, so the answer
    // is false.
    manager_->Register(true);
    MakeDefault("other.desktop", "tel");
    EXPECT_FALSE(manager_->IsRegistered());

    const std::string before = ReadText(MimeAppsList());
    manager_->Register(false);  // tel is not ours: only callto goes
    EXPECT_EQ(Handler("tel"), "other.desktop");
    // The other entry also declares callto in its MimeType, so xdg-mime may fall back to it; the
    // check is therefore only that this program is gone.
    EXPECT_NE(Handler("callto"), "dialcraft.desktop");

    MakeDefault("other.desktop", "callto");
    const std::string othersOnly = ReadText(MimeAppsList());
    manager_->Register(false);
    // With neither scheme ours, unregistering must leave the list unchanged to the byte.
    EXPECT_EQ(ReadText(MimeAppsList()), othersOnly);
    EXPECT_NE(before, othersOnly);

    manager_->Register(true);
    EXPECT_TRUE(manager_->IsRegistered());
}

// The installed entry is used only when it starts this executable; one that starts another
// copy of the program (moved, or an older install) gets a user copy in front of it.
TEST_F(CallToManagerTest, TheInstalledEntryIsUsedWhenItStartsThisExecutable) {
    struct Case {
        const char* name;
        std::string exec;
        bool userCopy;
    } const cases[] = {
        {"this executable", gui::DesktopEntry::ExecLine(gui::DesktopEntry::CurrentExecutable(), ""),
         false},
        {"another copy", "/opt/elsewhere/dialcraft", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a user copy and without defaults; otherwise files left by one
        // case could decide the next.
        fs::remove(UserEntry());
        fs::remove(MimeAppsList());
        InstallEntry("dialcraft.desktop", c.exec);
        manager_->Register(true);
        EXPECT_TRUE(manager_->IsRegistered());
        EXPECT_EQ(fs::exists(UserEntry()), c.userCopy);
    }
}

TEST_F(CallToManagerTest, AnUnwritableDataFolderRaisesTheException) {
    fs::remove_all(home_.DataHome());
    // A regular file in place of the folder makes creating anything below it fail for every user,
    // root included, which permission bits would not.
    std::ofstream(home_.DataHome()) << "not a folder";
    EXPECT_THROW(manager_->Register(true), AutoStartException);
    // The same failure comes back as a nonzero result here and not as an exception.
    EXPECT_NE(manager_->ShowAssociationUI(L"Dialcraft"), 0);
}

TEST_F(CallToManagerTest, TheAssociationChoiceRegistersThisProgram) {
    EXPECT_EQ(manager_->ShowAssociationUI(L"Dialcraft"), 0);
    EXPECT_TRUE(manager_->IsRegistered());
}

}  // namespace
