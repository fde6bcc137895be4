/*
 * Checks the life of a PartFile: it writes into a folder under a name of its own, and MoveTo then
 * renames the result into place. Unless it is moved or released, the file vanishes with its
 * writer. The tests count the entries of a temporary folder to catch leftovers.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "engine/history/partfile.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using mdl::PartFile;

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(PartFileTest, AFinishedFileIsRenamedIntoPlaceWithTheUsersModeOnly) {
    testsupport::TempDir dir;
    const fs::path target = dir.Path() / "7_fax.pdf";
    std::ofstream(target) << "the older copy";
    fs::permissions(target, fs::perms::all);
    PartFile part(dir.Path());
    ASSERT_TRUE(part.IsOpen());
    EXPECT_TRUE(part.Write("%PDF"));
    // The explicit length keeps the zero byte, where a plain literal would end. 4 + 5 bytes make
    // the 9 below.
    EXPECT_TRUE(part.Write(std::string("\0-1.4", 5)));
    EXPECT_EQ(part.Size(), 9u);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u) << "under its own name while written";
    ASSERT_TRUE(part.MoveTo(target));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("%PDF\0-1.4", 9));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The copy that was replaced had mode 0777, so 0600 must come from the new file.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    EXPECT_FALSE(part.Write("x")) << "handed over: nothing more goes in";
}

TEST(PartFileTest, AnAbandonedOrFailedFileLeavesNothing) {
    testsupport::TempDir dir;
    {
        PartFile dropped(dir.Path());
        ASSERT_TRUE(dropped.Write("partial"));
    }
    PartFile discarded(dir.Path());
    discarded.Write("partial");
    discarded.Discard();
    EXPECT_FALSE(discarded.Write("more"));
    PartFile misplaced(dir.Path());
    EXPECT_FALSE(misplaced.MoveTo(dir.Path() / "no-such-folder" / "file"));
    // The writer of the failed move is still alive here, so MoveTo itself has removed the file.
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);

    const fs::path before = fs::current_path();
    // A file wrongly made in the working directory would now land in the counted folder.
    fs::current_path(dir.Path());
    PartFile nowhere(fs::path{});
    fs::current_path(before);
    EXPECT_FALSE(nowhere.IsOpen()) << "no folder is never the working directory";
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);
    EXPECT_FALSE(PartFile(dir.Path() / "missing").IsOpen());
    const fs::path released = PartFile(dir.Path()).Release();
    EXPECT_TRUE(fs::exists(released)) << "a released file outlives its writer";
}

}  // namespace
