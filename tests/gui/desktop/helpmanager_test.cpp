/*
 * Checks how help archives become pages on disk and how the right page reaches the browser.
 * Constructing a HelpManager does the unpacking, so tests first put archives below resources_,
 * then construct it and list what arrived under helpRoot_. ShowHelp() and StartPage() work on
 * those unpacked pages, and a small shell script plays the browser to record the address it is
 * given.
 */
#include "gui/desktop/helpmanager.h"

#include <sys/stat.h>

#include <cwchar>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "kit/guienvironment.h"
#include "kit/zipwriter.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A file that does not exist reads as an empty text, which lets callers poll for one that is still
// to be written.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    // The iterator would throw on a missing folder, and a missing folder is a valid outcome when
    // nothing was unpacked. Folders themselves are not listed.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

class HelpManagerTest : public ::testing::Test {
protected:
    // Each page's text names its own file. Repeated calls put several archives side by side.
    void AddArchive(const std::string& name, const std::vector<std::string>& files) {
        guitest::ZipWriter zip;
        for (const std::string& file : files) zip.AddFile(file, "page " + file);
        fs::create_directories(resources_ / "help");
        zip.Save(resources_ / "help" / name);
    }

    testsupport::TempDir dir_;
    // Both paths are built from dir_, so it has to be declared first. The help root lies one level
    // down in "cache" so that a test can also look at the folder around it.
    fs::path resources_ = dir_.Path() / "resources";
    fs::path helpRoot_ = dir_.Path() / "cache" / "help";
};

// Where each archive's pages go, by its name.
TEST_F(HelpManagerTest, ArchiveNamesChooseTheirFolders) {
    // Each underscore after the prefix starts a new folder level, so en_GB becomes en/GB. The
    // prefix must match exactly: a capital D is enough to leave the archive out.
    struct Case {
        const char* archive;
        const char* unpacked;  // empty: not unpacked
    } const cases[] = {
        {"dialcrafthelp_en.zip", "en/index.html"},
        {"dialcrafthelp_en_GB.zip", "en/GB/index.html"},
        {"dialcrafthelp_a_b_c.zip", "a/b/c/index.html"},
        {"Dialcrafthelp_de.zip", ""},
        {"otherhelp_fr.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // Only the archives are removed between cases. The pages of the previous case must vanish
        // through the constructor, even when the new archive is not unpacked.
        fs::remove_all(resources_);
        AddArchive(c.archive, {"index.html"});
        gui::HelpManager help(resources_, helpRoot_);
        const std::set<std::string> files = FilesBelow(helpRoot_);
        if (*c.unpacked == '\0') {
            EXPECT_TRUE(files.empty());
        } else {
            EXPECT_EQ(files, std::set<std::string>{c.unpacked});
        }
    }
}

TEST_F(HelpManagerTest, AnArchiveNameWithTooManyPartsIsNotUnpacked) {
    // Four parts are one more than the longest accepted name, a_b_c, in the test above.
    AddArchive("dialcrafthelp_x_y_z_w.zip", {"index.html"});
    gui::HelpManager help(resources_, helpRoot_);
    EXPECT_TRUE(FilesBelow(helpRoot_).empty());
}

// Entries that would land outside the help folder are refused; the others still arrive.
TEST_F(HelpManagerTest, EntriesLeavingTheFolderAreRefused) {
    guitest::ZipWriter zip;
    zip.AddFile("../escaped.html", "outside");
    zip.AddFile("/tmp/absolute-help-entry.html", "outside");
    zip.AddFolder("pages/");
    // Counted from help/en/GB, this name climbs out of pages, GB and en and would land in help;
    // the first entry would land in help/en.
    zip.AddFile("pages/../../../escaped2.html", "outside");
    zip.AddFile("pages/ok.html", "inside");
    zip.AddFile("empty.html", "");
    fs::create_directories(resources_ / "help");
    zip.Save(resources_ / "help" / "dialcrafthelp_en_GB.zip");

    gui::HelpManager help(resources_, helpRoot_);
    // The listing starts above the help root, so pages that climbed out of their language folder
    // would show up. The exact set also says that the entry with no bytes leaves no file.
    EXPECT_EQ(FilesBelow(dir_.Path() / "cache"), std::set<std::string>{"help/en/GB/pages/ok.html"});
    EXPECT_FALSE(fs::exists("/tmp/absolute-help-entry.html"));
    EXPECT_EQ(ReadText(helpRoot_ / "en" / "GB" / "pages" / "ok.html"), "inside");
}

TEST_F(HelpManagerTest, AStartLeavesOnlyTheCurrentArchivesPages) {
    fs::create_directories(helpRoot_ / "old");
    std::ofstream(helpRoot_ / "old" / "stale.html") << "from an older version";
    AddArchive("dialcrafthelp_en_GB.zip", {"index.html"});
    gui::HelpManager help(resources_, helpRoot_);
    EXPECT_EQ(FilesBelow(helpRoot_), std::set<std::string>{"en/GB/index.html"});
}

// The browser gets the start page of the provisioned language; every language but Lithuanian
// reads the British English pages.
TEST_F(HelpManagerTest, TheBrowserOpensTheLanguagesStartPage) {
    AddArchive("dialcrafthelp_en_GB.zip", {"index.html"});
    AddArchive("dialcrafthelp_lt.zip", {"index.html"});
    const fs::path browser = dir_.Path() / "browser";
    const fs::path opened = dir_.Path() / "opened.txt";
    // The script writes its first argument to a file. The temporary stream closes it at the end of
    // the statement, which matters because a file still open for writing cannot be executed.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" > '" << opened.string() << "'\n";
    chmod(browser.c_str(), 0700);
    testsupport::ScopedEnv env;
    env.Set("BROWSER", browser.string());

    gui::HelpManager help(resources_, helpRoot_);
    struct Case {
        const wchar_t* language;
        fs::path page;
    } const cases[] = {
        {L"lt", helpRoot_ / "lt" / "index.html"},
        {L"en", helpRoot_ / "en" / "GB" / "index.html"},
        {L"de", helpRoot_ / "en" / "GB" / "index.html"},
        {L"", helpRoot_ / "en" / "GB" / "index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language, c.language + std::wcslen(c.language)));
        // Without this the page recorded for the previous case would satisfy the wait below.
        fs::remove(opened);
        ASSERT_TRUE(help.ShowHelp(c.language));
        // The browser runs on its own, and the shell creates the output file before echo fills it,
        // so the wait is for content and not for existence.
        ASSERT_TRUE(guitest::PumpUntil([&] { return !ReadText(opened).empty(); }));
        EXPECT_EQ(ReadText(opened), "file://" + c.page.string() + "\n");
        EXPECT_TRUE(fs::exists(c.page));
    }
}

// The pages the build ships unpack and hold their language's text.
TEST_F(HelpManagerTest, TheShippedPagesUnpack) {
    // This takes the real resource folder of the build, so it fails if an archive is absent or its
    // name no longer leads to the page that StartPage() returns.
    gui::HelpManager help(DIALCRAFT_RESOURCE_DIR, helpRoot_);
    EXPECT_NE(ReadText(help.StartPage(L"en")).find("Dialcraft help"), std::string::npos);
    EXPECT_NE(ReadText(help.StartPage(L"lt")).find("Dialcraft pagalba"), std::string::npos);
}

}  // namespace
