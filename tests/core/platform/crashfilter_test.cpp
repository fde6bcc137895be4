/*
 * Runs a small program that crashes on purpose and checks what its crash filter leaves behind: a
 * report readable by its owner alone, a line in the log that says where it is, and an end by the
 * original signal. The crashes happen in a child process, so the test survives them and can read
 * the exit status, the log and the report afterwards. Two more tests take away the report folder
 * and the symboliser. The cleaning of program names is tested in this process.
 */
#include "platform/crashfilter.h"

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Reads to the end without asking for a size, which suits the files under /proc too. A file that
// cannot be opened gives an empty text.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Includes the set-id and sticky bits, so an extra one would fail the comparison. A path that
// cannot be examined gives 0, which matches none of the expected modes.
unsigned Mode(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Each way of crashing leaves one private report that names the frame it crashed in, and the
// process still ends by its signal.
TEST(CrashFilterTest, ACrashedChildLeavesAPrivateReportNamingItsFrame) {
    struct Case {
        // The child's argument, the signal it should end by, and the function that the report
        // should name.
        const char* mode;
        int signal;
        const char* frame;
    } const cases[] = {
        {"null", SIGSEGV, "WriteThroughNullPointer"},
        {"abort", SIGABRT, "AbortFromOurCode"},
        {"wait", SIGSEGV, "WaitForSignalInOurCode"},  // kill -SEGV from outside
        {"wait", SIGBUS, "WaitForSignalInOurCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + sigabbrev_np(c.signal));
        // A new folder for each case, so that exactly one report can be expected in it.
        testsupport::TempDir dir;
        // Neither level exists yet: the filter has to make both.
        const fs::path folder = dir.Path() / "state" / "crash";
        testsupport::ChildProcess::Options options;
        options.argv = {CRASHCHILD_BINARY, folder.string(), c.mode};
        options.lineFd = 3;
        options.logFile = dir.Path() / "child.log";
        testsupport::ChildProcess child(options);
        if (std::string(c.mode) == "wait") {
            // The signal may be sent only after this line: before the filter is in place, it would
            // end the child without a report.
            ASSERT_EQ(child.ReadLine(std::chrono::seconds(30)), "ready") << child.LogTail();
            // The debug information is read by the symboliser: its reader never loads here.
            EXPECT_EQ(ReadText("/proc/" + std::to_string(child.Pid()) + "/maps").find("libdw"),
                      std::string::npos);
            ASSERT_EQ(kill(child.Pid(), c.signal), 0);
        }
        // An end by a signal is given as 128 plus its number, so 139 for SIGSEGV, which is 11. The
        // child's own exit codes, 2 and 3, cannot be mistaken for it.
        EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 128 + c.signal) << child.LogTail();

        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(Mode(folder), 0700u);
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(folder)) reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        const std::string name = reports[0].filename().string();
        EXPECT_TRUE(name.starts_with("crashchild_") && name.ends_with(".txt")) << name;
        // The time in the name varies, so a sample gives just the length: 11 characters of prefix,
        // 15 of time and 4 of ending make 30.
        EXPECT_EQ(name.size(), std::string("crashchild_20261215_043000.txt").size()) << name;
        EXPECT_EQ(Mode(reports[0]), 0600u);
        const std::string report = ReadText(reports[0]);
        EXPECT_NE(report.find(std::string("signal ") + std::to_string(c.signal)), std::string::npos)
            << report;
        EXPECT_NE(report.find(c.frame), std::string::npos) << report;
        // Finding the caller as well shows that the trace goes on past the frame that crashed.
        EXPECT_NE(report.find("main"), std::string::npos) << report;
        EXPECT_NE(ReadText(child.LogFile())
                      .find("A diagnostics report was saved in '" + reports[0].string() + "'"),
                  std::string::npos)
            << child.LogTail();
    }
}

TEST(CrashFilterTest, AFolderThatCannotBeMadeIsReported) {
    testsupport::TempDir dir;
    // A plain file stands where the parent folder should be, so making the folder fails whatever
    // rights the user has.
    std::ofstream(dir.Path() / "file") << "in the way";
    testsupport::ChildProcess::Options options;
    options.argv = {CRASHCHILD_BINARY, (dir.Path() / "file" / "crash").string(), "null"};
    options.logFile = dir.Path() / "child.log";
    testsupport::ChildProcess child(options);
    // A report that cannot be written does not change how the process ends.
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 128 + SIGSEGV);
    EXPECT_NE(ReadText(child.LogFile()).find("A diagnostics report was not created"),
              std::string::npos)
        << child.LogTail();
}

// Without a symboliser that runs, the report keeps the frames' addresses and the mappings that
// name them offline.
TEST(CrashFilterTest, AReportWithoutTheSymboliserKeepsTheAddressesAndTheMappings) {
    testsupport::TempDir dir;
    // The symboliser is looked for beside the program first: there, one that fails.
    const fs::path program = dir.Path() / "crashchild";
    // The program is copied so that a symboliser can be put beside it without touching the build's
    // own folder.
    fs::copy_file(CRASHCHILD_BINARY, program);
    const fs::path symboliser = dir.Path() / "dialcraft-crashtrace";
    // The temporary stream closes the script at the end of the statement; it has to be complete
    // and closed before the child runs it.
    std::ofstream(symboliser) << "#!/bin/sh\nexit 1\n";
    // A newly written file has no execute permission, and without it the script would not even
    // start.
    fs::permissions(symboliser, fs::perms::owner_all);
    const fs::path folder = dir.Path() / "crash";
    testsupport::ChildProcess::Options options;
    options.argv = {program.string(), folder.string(), "null"};
    options.logFile = dir.Path() / "child.log";
    testsupport::ChildProcess child(options);
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 128 + SIGSEGV) << child.LogTail();

    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(folder)) reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadText(reports[0]);
    EXPECT_NE(report.find("not named: the symboliser did not run"), std::string::npos) << report;
    EXPECT_NE(report.find("#0 0x"), std::string::npos) << report;
    // The permissions of a mapping that holds code; with the program's path below, it lets an
    // address be traced to its file and offset.
    EXPECT_NE(report.find("r-xp"), std::string::npos) << report;
    EXPECT_NE(report.find(program.string()), std::string::npos) << report;
}

// Names from the application settings end up in a file name.
TEST(CrashFilterTest, ProgramNamesAreMadeSafeForAFileName) {
    struct Case {
        const char* given;
        const char* used;
    } const cases[] = {
        {"Dialcraft+", "Dialcraft+"},
        {"../../etc/x", "_._.._etc_x"},
        {"My Phone", "My_Phone"},
        {".hidden", "_hidden"},
    };
    for (const Case& c : cases) {
        // The name is held by the class and not by an object, so each case replaces the one
        // before.
        CrashFilter::SetProgramName(c.given);
        EXPECT_EQ(CrashFilter::ProgramName(), c.used) << c.given;
    }
}

}  // namespace
