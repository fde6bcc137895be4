/*
 * Runs report pruning and the one-time announcement of new reports against real files in a
 * temporary folder. Tests write back-dated files, call the folder object and look at what is left
 * on disk or which path is handed out. One fixed time serves both to date the files and as the
 * time given to pruning, so ages are exact however long a test takes.
 */
#include "platform/crashreportfolder.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

class CrashReportFolderTest : public ::testing::Test {
protected:
    // A report written `age` before now; names follow the writing order as real ones do.
    void AddReport(const std::string& name, hours age) {
        const fs::path file = dir_.Path() / name;
        std::ofstream(file) << "report";
        // Set after the temporary stream has closed at the end of the line above, because a later
        // write would move the time again.
        fs::last_write_time(file, now_ - age);
    }

    std::set<std::string> Left() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    testsupport::TempDir dir_;
    fs::file_time_type now_ = fs::file_time_type::clock::now();
    // Members are built in the order they are declared, so dir_ has to stay above this one.
    CrashReportFolder folder_{dir_.Path(), "dialcraft"};
};

TEST_F(CrashReportFolderTest, PruningKeepsTheTenNewestYoungReports) {
    struct Case {
        const char* name;
        int young;  // reports of the last days, one hour apart
        int old;    // reports older than 14 days
        int youngLeft;
    } const cases[] = {
        {"twelve young", 12, 0, 10}, {"ten young", 10, 0, 10},      {"one old alone", 0, 1, 0},
        {"old among few", 3, 2, 3},  {"old among many", 11, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so what the last case left must go before the counts mean
        // anything.
        for (const auto& entry : fs::directory_iterator(dir_.Path())) fs::remove(entry.path());
        // These are 360 and 361 hours old, past the 336 hours of 14 days.
        for (int i = 0; i < c.old; ++i)
            AddReport("dialcraft_2025010" + std::to_string(i) + "_120000.txt", hours(15 * 24 + i));
        for (int i = 0; i < c.young; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "dialcraft_20261201_%02d0000.txt", i);
            AddReport(name, hours(c.young - i));
        }
        folder_.Prune(now_);
        const std::set<std::string> left = Left();
        EXPECT_EQ(static_cast<int>(left.size()), c.youngLeft);
        // The oldest young ones went first.
        for (int i = c.young - c.youngLeft; i < c.young; ++i) {
            // With twelve written and ten left, i runs from 2 to 11, so the reports of hours 00
            // and 01 must be the ones gone.
            char name[64];
            std::snprintf(name, sizeof name, "dialcraft_20261201_%02d0000.txt", i);
            EXPECT_TRUE(left.contains(name)) << name;
        }
    }
}

TEST_F(CrashReportFolderTest, OtherFilesAreNeverTouched) {
    const char* others[] = {"other_20250101_120000.txt", "dialcraft_20250101_120000.dmp",
                            "dialcraft.seen", "dialcraftx_20250101_120000.txt"};
    // At 100 days age would condemn them all, so only their names can keep them.
    for (const char* name : others) AddReport(name, hours(100 * 24));
    folder_.Prune(now_);
    EXPECT_EQ(Left().size(), std::size(others));
}

TEST_F(CrashReportFolderTest, ANewReportIsAnnouncedOnce) {
    EXPECT_FALSE(folder_.TakeNewReport());
    AddReport("dialcraft_20261201_100000.txt", hours(2));
    AddReport("dialcraft_20261201_110000.txt", hours(1));
    EXPECT_EQ(folder_.TakeNewReport(), dir_.Path() / "dialcraft_20261201_110000.txt");
    // A second object on the same folder stays silent too, so what was announced outlives the
    // object that announced it.
    EXPECT_FALSE(CrashReportFolder(dir_.Path(), "dialcraft").TakeNewReport());
    AddReport("dialcraft_20261201_120000.txt", hours(0));
    EXPECT_EQ(folder_.TakeNewReport(), dir_.Path() / "dialcraft_20261201_120000.txt");
}

}  // namespace
