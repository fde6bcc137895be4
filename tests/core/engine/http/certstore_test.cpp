#include "engine/http/certstore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/cafolder.h"
#include "support/labserverprocess.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Files(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string()[0] != '.') names.insert(entry.path().filename());
    }
    return names;
}

// The store trusts the system's folders in place and keeps a folder of its own for the extra
// CA file only; it removes that folder, and nothing of the system's, when it goes.
TEST(CertStore, OwnFolderHoldsOnlyTheExtraAnchorsAndFollowsTheSystemFolders) {
    testsupport::TempDir dir;
    const fs::path system = dir.Path() / "system";
    testsupport::LabServerProcess lab;
    testsupport::WriteHashedCaFolder(lab.CaFile(), system);
    const std::set<std::string> systemFiles = Files(system);
    testsupport::ScopedEnv env;
    env.Set("SSL_CERT_DIR", system.string() + ":/nowhere");
    const fs::path own = dir.Path() / "own";
    {
        mdl::CertStore store(own.wstring(), true, lab.CaFile().wstring());
        EXPECT_EQ(store.GetCaFolders(),
                  (std::vector<std::wstring>{system.wstring(), L"/nowhere", own.wstring()}));
        EXPECT_EQ(Files(own), systemFiles) << "the extra CA's anchor, under its hash name";
    }
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(Files(system), systemFiles);

    mdl::CertStore bare(own.wstring(), false);
    EXPECT_TRUE(Files(own).empty());
    EXPECT_FALSE(bare.IsValidationEnabled());
}

// The single anchor file of a store's folder, as text.
std::string AnchorText(const fs::path& folder) {
    const auto names = Files(folder);
    if (names.size() != 1) return "(" + std::to_string(names.size()) + " anchor files)";
    std::ifstream in(folder / *names.begin());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every sign-in refreshes the store: the folder is rebuilt only when the extra CA file holds
// something new, or when the folder has gone; otherwise what is there stays untouched (a file
// left in it tells whether it was rebuilt).
TEST(CertStore, ARefreshRebuildsTheFolderOnlyForANewAuthority) {
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    const fs::path own = dir.Path() / "own";
    mdl::CertStore store(own.wstring(), true, lab.CaFile().wstring());
    const std::string firstAnchor = AnchorText(own);
    ASSERT_NE(firstAnchor.find("BEGIN CERTIFICATE"), std::string::npos) << firstAnchor;

    std::ofstream(own / ".left-here") << "untouched unless rebuilt";
    store.Refresh();
    EXPECT_TRUE(fs::exists(own / ".left-here")) << "the same authority was exported again";
    EXPECT_EQ(AnchorText(own), firstAnchor);

    lab.Restart();
    store.Refresh();
    EXPECT_FALSE(fs::exists(own / ".left-here")) << "the new authority was not exported";
    const std::string secondAnchor = AnchorText(own);
    EXPECT_NE(secondAnchor, firstAnchor);
    EXPECT_NE(secondAnchor.find("BEGIN CERTIFICATE"), std::string::npos) << secondAnchor;

    fs::remove_all(own);
    store.Refresh();
    EXPECT_EQ(AnchorText(own), secondAnchor) << "a removed folder was not built again";
}

// An export that did not complete (here refused: someone else's file was in the folder) is no
// reason to skip the next one.
TEST(CertStore, ARefreshRetriesAnExportThatWasRefused) {
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    const fs::path own = dir.Path() / "own";
    fs::create_directories(own);
    std::ofstream(own / "someone-elses.txt") << "not ours";
    mdl::CertStore store(own.wstring(), true, lab.CaFile().wstring());
    EXPECT_EQ(Files(own), std::set<std::string>{"someone-elses.txt"});

    fs::remove(own / "someone-elses.txt");
    store.Refresh();
    EXPECT_NE(AnchorText(own).find("BEGIN CERTIFICATE"), std::string::npos) << AnchorText(own);
}

}  // namespace
