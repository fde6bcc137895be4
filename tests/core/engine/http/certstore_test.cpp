#include "engine/http/certstore.h"

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
