/*
 * Checks that a key is made the first time a folder is read, stays the same on later reads, and is
 * refused once the folder or file stops being private. The first test starts from folders that do
 * not exist yet and inspects the key's text and the modes on disk. The second walks a table of
 * cases, each of which creates a valid key, spoils it in one way and expects the next read to
 * throw with a matching message.
 */
#include "platform/localapikey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/tempdir.h"

namespace {

TEST(LocalApiKeyTest, CreatesAPrivateKeyOnceAndReadsItBack) {
    testsupport::TempDir temp;
    const auto folder = temp.Path() / "dialcraft";
    const std::string key = LocalApiKey::Read(folder);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(LocalApiKey::Read(folder), key);
    struct stat info {};
    ASSERT_EQ(stat((folder / "api.key").c_str(), &info), 0);
    // The mask keeps the set-id and sticky bits next to the permissions and drops the file type,
    // so an extra bit among them fails the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_NE(LocalApiKey::Read(temp.Path() / "other"), key);
}

struct UnsafeCase {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> spoil;  // after a valid key exists
    const char* refusal;
};

TEST(LocalApiKeyTest, RefusesAKeyOthersCouldReadOrReplace) {
    std::vector<UnsafeCase> cases{
        {"FolderOpenToOthers", [](const auto& folder) { chmod(folder.c_str(), 0755); },
         "is not private"},
        {"FileReadableByOthers",
         [](const auto& folder) { chmod((folder / "api.key").c_str(), 0644); }, "is not private"},
        {"FileIsALink",
         [](const auto& folder) {
             // The link leads to the same valid key, so the link itself is the only possible
             // reason for the refusal.
             std::filesystem::rename(folder / "api.key", folder / "real.key");
             std::filesystem::create_symlink(folder / "real.key", folder / "api.key");
         },
         "cannot be opened"},
        {"FileHoldsNoKey",
         [](const auto& folder) {
             std::ofstream(folder / "api.key", std::ios::trunc) << "not a key\n";
         },
         "does not hold a key"},
    };
    if (geteuid() == 0) {  // giving a file away needs root
        cases.push_back(
            {"FileOfAnotherUser",
             [](const auto& folder) {
                 // A group of -1 leaves the group as it is, so only the owner changes.
                 ASSERT_EQ(chown((folder / "api.key").c_str(), 65534, static_cast<gid_t>(-1)), 0);
             },
             "belongs to another user"});
    }
    for (const auto& unsafe : cases) {
        SCOPED_TRACE(unsafe.name);
        testsupport::TempDir temp;
        const auto folder = temp.Path() / "dialcraft";
        LocalApiKey::Read(folder);
        unsafe.spoil(folder);
        try {
            LocalApiKey::Read(folder);
            ADD_FAILURE() << "the key was read";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(unsafe.refusal), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
