/*
 * Checks how desktop entry files are written and read back: ExecLine() builds the command text,
 * ReadKey() fetches a value from a file and ExecProgram() takes the program out of that value. The
 * first test sends awkward paths through all three in that order; the others pin single rules,
 * with an empty optional as the answer for anything missing or malformed.
 */
#include "gui/desktop/desktopentry.h"

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

using gui::DesktopEntry;

// Folder names a user may really have; each must come back unchanged from the Exec line.
TEST(DesktopEntryTest, ExecLineKeepsEveryPathReadable) {
    const char* paths[] = {
        "/opt/dialcraft/bin/dialcraft",   "/home/ann/My Programs/dialcraft",
        "/home/ann/\"quoted\"/dialcraft", "/home/ann/back\\slash/dialcraft",
        "/home/ann/$HOME/dialcraft",      "/home/ann/100%/dialcraft",
        "/home/ann/`tick`/dialcraft",
    };
    testsupport::TempDir dir;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // The same file serves every path, since opening it for writing empties it first.
        const std::filesystem::path file = dir.Path() / "entry.desktop";
        std::ofstream(file) << "[Desktop Entry]\nExec=" << DesktopEntry::ExecLine(path, "%u")
                            << "\n";
        const std::optional<std::string> exec = DesktopEntry::ReadKey(file, "Exec");
        ASSERT_TRUE(exec);
        EXPECT_EQ(DesktopEntry::ExecProgram(*exec), path);
    }
}

// Launchers that split the line at blanks (xdg-open without a desktop session) read a plain
// path only when it is not quoted.
TEST(DesktopEntryTest, APlainPathStaysUnquoted) {
    EXPECT_EQ(DesktopEntry::ExecLine("/opt/dialcraft/bin/dialcraft", "%u"),
              "/opt/dialcraft/bin/dialcraft %u");
    // A blank in the path brings the quotes, and they enclose the path alone; %u stays outside as
    // a separate argument.
    EXPECT_EQ(DesktopEntry::ExecLine("/opt/My Apps/dialcraft", "%u"),
              "\"/opt/My Apps/dialcraft\" %u");
}

// A newline would end the Exec line early and turn the rest of the path into a line of its own.
TEST(DesktopEntryTest, ControlCharactersInAPathAreRefused) {
    EXPECT_THROW(DesktopEntry::ExecLine("/tmp/a\nb", "%u"), std::invalid_argument);
}

TEST(DesktopEntryTest, ReadsOnlyTheDesktopEntryGroup) {
    testsupport::TempDir dir;
    const std::filesystem::path file = dir.Path() / "entry.desktop";
    // The Exec key stands in another group and must not be found; the blanks around the equals
    // sign are not part of the value.
    std::ofstream(file) << "[Desktop Action New]\nExec=other\n[Desktop Entry]\nName = Phone\n";
    EXPECT_EQ(DesktopEntry::ReadKey(file, "Name"), "Phone");
    EXPECT_FALSE(DesktopEntry::ReadKey(file, "Exec"));
    EXPECT_FALSE(DesktopEntry::ReadKey(dir.Path() / "missing.desktop", "Name"));
}

TEST(DesktopEntryTest, MalformedExecHasNoProgram) {
    EXPECT_FALSE(DesktopEntry::ExecProgram("\"/opt/unterminated"));
    // A line of blanks holds no word, so there is no program to return.
    EXPECT_FALSE(DesktopEntry::ExecProgram("   "));
    EXPECT_EQ(DesktopEntry::ExecProgram("dialcraft %u"), "dialcraft");
}

}  // namespace
