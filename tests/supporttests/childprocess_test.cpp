#include "support/childprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "support/runcommand.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

ChildProcess::Options Shell(const std::string& script, const std::filesystem::path& log = {}) {
    return {.argv = {"sh", "-c", script}, .logFile = log, .lineFd = 3};
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ChildProcessTest, ReadsAnnouncedLinesAndTerminatesTheGroup) {
    ChildProcess child(Shell("echo first >&3; sleep 100 & echo $! >&3; wait"));
    EXPECT_EQ(child.ReadLine(5s), "first");
    const auto grandchild = child.ReadLine(5s);
    ASSERT_TRUE(grandchild);
    EXPECT_TRUE(child.IsRunning());

    EXPECT_EQ(child.Terminate(), 128 + SIGTERM);
    EXPECT_FALSE(child.IsRunning());
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(child.Pid()));
    EXPECT_EQ(child.Terminate(), 128 + SIGTERM) << "a second call only reports";
}

TEST(ChildProcessTest, KillsWhatIgnoresTerminationAfterTheGrace) {
    ChildProcess child(Shell("trap '' TERM; echo ready >&3; while :; do sleep 1; done"));
    ASSERT_EQ(child.ReadLine(5s), "ready");
    EXPECT_EQ(child.Terminate(200ms), 128 + SIGKILL);
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(child.Pid()));
}

TEST(ChildProcessTest, DestructorEndsTheGroup) {
    pid_t pid = 0;
    {
        ChildProcess child(Shell("echo ready >&3; exec sleep 100"));
        ASSERT_EQ(child.ReadLine(5s), "ready");
        pid = child.Pid();
    }
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(pid));
}

TEST(ChildProcessTest, ReadLineGivesNothingOnTimeoutOrWhenTheChildCloses) {
    ChildProcess silent(Shell("exec sleep 100"));
    EXPECT_FALSE(silent.ReadLine(100ms));

    ChildProcess closing(Shell("printf partial >&3; exec 3>&-; exec sleep 100"));
    EXPECT_FALSE(closing.ReadLine(5s)) << "a line without its newline is not a line";
}

TEST(ChildProcessTest, RunsInTheGivenFolderWithTheGivenEnvironmentAndLogsBothStreams) {
    TempDir dir;
    ChildProcess child(
        {.argv = {"sh", "-c", "pwd; echo \"$DIALCRAFT_PROBE\"; echo oops >&2; exit 3"},
         .workingDirectory = dir.Path(),
         .logFile = dir.Path() / "log",
         .environment = {{"DIALCRAFT_PROBE", "probe-value"}}});
    EXPECT_EQ(child.Wait(5s), 3);
    const std::string log = ReadFile(dir.Path() / "log");
    EXPECT_NE(log.find(dir.Path().string()), std::string::npos) << log;
    EXPECT_NE(log.find("probe-value"), std::string::npos) << log;
    EXPECT_NE(log.find("oops"), std::string::npos) << log;
}

TEST(ChildProcessTest, FailCarriesTheTailOfTheLog) {
    TempDir dir;
    ChildProcess child(Shell("echo 'cannot bind socket' >&2", dir.Path() / "log"));
    ASSERT_EQ(child.Wait(5s), 0);
    try {
        child.Fail("did not start");
        FAIL() << "Fail returned";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("did not start"), std::string::npos) << what;
        EXPECT_NE(what.find("cannot bind socket"), std::string::npos) << what;
    }
}

TEST(ChildProcessTest, ReportsWhatCannotBeStarted) {
    EXPECT_THROW(ChildProcess({.argv = {"dialcraft-no-such-program"}}), std::runtime_error);
    EXPECT_THROW(ChildProcess({.argv = {"true"}, .workingDirectory = "/nonexistent/folder"}),
                 std::runtime_error);
    EXPECT_THROW(ChildProcess({.argv = {}}), std::invalid_argument);
    EXPECT_THROW(ChildProcess({.argv = {"true"}, .lineFd = 1}), std::invalid_argument);
}

// A benchmark measures what follows a child's start in its own process: the start must not have
// made the parent's pages copy-on-write, each then faulting at the parent's next write.
TEST(ChildProcessTest, StartingAChildLeavesTheParentsPagesWritable) {
    constexpr std::size_t kPages = 1024;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<char> memory(kPages * page, 1);
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    ChildProcess child(Shell("echo ready >&3"));
    ASSERT_EQ(child.ReadLine(5s), "ready");
    const long before = faults();
    for (std::size_t at = 0; at < memory.size(); at += page) memory[at] = 2;
    EXPECT_LT(faults() - before, static_cast<long>(kPages / 10));
}

TEST(RunCommandTest, FeedsInputAndSeparatesTheStreams) {
    const auto result = RunCommand({"sh", "-c", "cat; echo warning >&2"}, {.input = "abc\ndef"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "abc\ndef");
    EXPECT_EQ(result.errors, "warning\n");
}

TEST(RunCommandTest, KillsACommandThatOverrunsItsTimeout) {
    const auto result = RunCommand({"sleep", "100"}, {.timeout = 100ms});
    EXPECT_FALSE(result.exitCode);
    EXPECT_FALSE(result.Succeeded());
}

}  // namespace
}  // namespace testsupport
