/*
 * Tests switching the program's automatic start on and off, judged by the desktop entry file this
 * leaves in a temporary home. Some tests let the manager write or remove the entry, while others
 * put their own content in its place and check how the manager reads or reports it.
 */
#include "gui/desktop/autostartmanager.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "gui/desktop/autostartexception.h"
#include "gui/desktop/desktopentry.h"
#include "support/temphome.h"

namespace {

namespace fs = std::filesystem;

class AutoStartManagerTest : public ::testing::Test {
protected:
    fs::path EntryFile() const { return home_.ConfigHome() / "autostart" / "dialcraft.desktop"; }

    // Declared before manager_ so that the temporary home is in place when Create() runs, and is
    // still there when the manager is destroyed.
    testsupport::TempHome home_;
    std::unique_ptr<AutoStartManager> manager_ = AutoStartManager::Create();
};

TEST_F(AutoStartManagerTest, OnWritesAnEntryStartingThisProgramInTheBackground) {
    EXPECT_FALSE(manager_->IsAutoStarting());
    manager_->SetAutoStart(true);
    EXPECT_TRUE(manager_->IsAutoStarting());
    EXPECT_TRUE(
        gui::DesktopEntry::StartsExecutable(EntryFile(), gui::DesktopEntry::CurrentExecutable()));
    const std::optional<std::string> exec = gui::DesktopEntry::ReadKey(EntryFile(), "Exec");
    // Stops the test here when the key is missing, since the next line dereferences the optional.
    ASSERT_TRUE(exec);
    EXPECT_TRUE(exec->ends_with(" --background")) << *exec;
    // desktop-file-validate is the desktop's own judge of an entry.
    EXPECT_EQ(std::system(("desktop-file-validate '" + EntryFile().string() + "'").c_str()), 0);
}

TEST_F(AutoStartManagerTest, OffRemovesTheEntryAndCanBeRepeated) {
    manager_->SetAutoStart(true);
    manager_->SetAutoStart(false);
    EXPECT_FALSE(fs::exists(EntryFile()));
    EXPECT_FALSE(manager_->IsAutoStarting());
    // The entry is already gone, so switching off again must neither throw nor change the state.
    manager_->SetAutoStart(false);
    EXPECT_FALSE(manager_->IsAutoStarting());
}

// Entries written by hand or switched off by the desktop's session settings.
TEST_F(AutoStartManagerTest, HandWrittenEntriesCountAsTheirContentSays) {
    struct Case {
        const char* name;
        const char* content;
        bool autoStarting;
    } const cases[] = {
        {"without --background", "[Desktop Entry]\nType=Application\nExec=dialcraft\n", false},
        {"with --background", "[Desktop Entry]\nType=Application\nExec=dialcraft --background\n",
         true},
        {"hidden", "[Desktop Entry]\nExec=dialcraft --background\nHidden=true\n", false},
        {"disabled in GNOME",
         "[Desktop Entry]\nExec=dialcraft --background\nX-GNOME-Autostart-enabled=false\n", false},
        {"Exec in another group", "[Desktop Action X]\nExec=dialcraft --background\n", false},
    };
    // An ofstream creates a file but not the folders above it.
    fs::create_directories(EntryFile().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the same manager reads it.
        std::ofstream(EntryFile(), std::ios::trunc) << c.content;
        EXPECT_EQ(manager_->IsAutoStarting(), c.autoStarting);
    }
}

TEST_F(AutoStartManagerTest, AnUnwritableFolderRaisesTheException) {
    // A file where the autostart folder should be.
    std::ofstream(home_.ConfigHome() / "autostart") << "not a folder";
    // The entry's path runs through a regular file, so it cannot be created whatever the user's
    // permissions.
    EXPECT_THROW(manager_->SetAutoStart(true), AutoStartException);
}

}  // namespace
