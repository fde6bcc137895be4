/*
 * Runs the built program as a child process under three settings of the state folder and checks
 * what it leaves behind. Each round prepares the environment first, because the child inherits it
 * at its start, then compares the captured output with the expected folder. The folder's
 * permissions and log files are read only after the program has ended.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dialcraftversion.h"
#include "orliskutils/textconversion.h"
#include "support/scopedenv.h"
#include "support/temphome.h"

namespace {

struct ProgramRun {
    int exitCode;
    std::string output;
};

// Stdout and stderr arrive merged. An exit code of -1 means that the pipe could not be opened or
// the command did not exit normally.
ProgramRun RunDialcraft() {
    FILE* pipe = popen(DIALCRAFT_BINARY " 2>&1", "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[256];
    // Reads to the end of the output before pclose, since closing the pipe early could kill a
    // child still writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // The wait status is packed: on Linux exit code 1 arrives as 256, which WEXITSTATUS turns back
    // into 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct StateHomeCase {
    std::optional<std::string> stateHome;  // relative ones start with '.'; nullopt: unset
    std::string expectedBelowHome;
};

TEST(DialcraftStart, PrintsTheVersionAndLogsIntoThePrivateStateFolder) {
    const std::string version = orlisk::ToNarrowString(DIALCRAFT_VERSION_TEXT);
    const StateHomeCase cases[] = {
        {"state", "state/dialcraft/logs"},
        {std::nullopt, ".local/state/dialcraft/logs"},
        {"./relative", ".local/state/dialcraft/logs"},  // the XDG rules ignore relative paths
    };
    for (const StateHomeCase& c : cases) {
        testsupport::TempHome home;
        testsupport::ScopedEnv env;
        // front() needs a non-empty string, so a case must use nullopt for "unset".
        if (!c.stateHome)
            env.Unset("XDG_STATE_HOME");
        else if (c.stateHome->front() == '.')
            env.Set("XDG_STATE_HOME", *c.stateHome);
        else
            env.Set("XDG_STATE_HOME", (home.Home() / *c.stateHome).string());
        const auto folder = home.Home() / c.expectedBelowHome;

        // Without a display the program ends once the toolkit fails to start, after logging.
        env.Unset("DISPLAY");
        env.Unset("WAYLAND_DISPLAY");
        const ProgramRun run = RunDialcraft();
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.starts_with("Dialcraft " + version +
                                           "\nLog folder: " + folder.string() + "\n"))
            << run.output;
        // Fatal on failure, as directory_iterator below throws for a missing folder.
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        // Compares the whole mode: exactly 0700, so one group or other bit fails.
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string log = ReadAll(entry.path());
            EXPECT_EQ(entry.path().filename().string().rfind("dialcraft_", 0), 0u);
            EXPECT_NE(log.find("|general|int main(int, char**)||Dialcraft " + version +
                               " started||main.cpp|"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("|Logging closed||"), std::string::npos) << log;
        }
    }
}

}  // namespace
