#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A program the test starts and owns: it runs in its own process group with its output in a log
// file, so a daemon never writes into (or holds open) the test runner's output. Terminating the
// object ends the whole group, grandchildren included. Owned by one test thread; start it from a
// thread that lives as long as the child (the test's main thread): the child receives SIGTERM
// when the starting thread dies, so a crashed or killed test leaves no daemon behind.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv{};
        std::filesystem::path workingDirectory{};  // empty: the caller's
        std::filesystem::path logFile{};           // stdout and stderr appended; empty: discarded
        std::filesystem::path outputFile{};        // stdout alone, when set
        std::string input{};                       // fed to stdin, then end of file
        std::map<std::string, std::string> environment{};  // added to the caller's environment
        // When set (3..63), the child finds the write end of a pipe at this descriptor, for
        // programs that announce readiness on a descriptor (Xvfb -displayfd, dbus-daemon
        // --print-address); read it with ReadLine.
        int lineFd = -1;
    };

    static constexpr std::chrono::milliseconds kDefaultGrace{5000};

    // Starts the program; throws std::runtime_error when it cannot be started.
    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool IsRunning();

    // Waits up to `timeout` for the program to exit; returns its exit code (128 + signal number
    // when a signal ended it), or nothing while it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

    // SIGTERM to the group; SIGKILL to whatever is still alive after `grace`; reaps the program.
    // Returns the program's exit code as Wait does. Safe to call more than once.
    int Terminate(std::chrono::milliseconds grace = kDefaultGrace);

    // The next line the program wrote on Options::lineFd, without the newline; nothing when
    // `timeout` passes or the program closes the descriptor first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    const std::filesystem::path& LogFile() const { return logFile_; }
    std::string LogTail(std::size_t lines = 30) const;

    // Throws std::runtime_error carrying `what` and the tail of the log.
    [[noreturn]] void Fail(const std::string& what) const;

    // Whether any process of the group `pgid` is alive (zombies do not count).
    static bool GroupHasLiveMembers(pid_t pgid);

private:
    void Reap(int status);

    std::string name_;
    std::filesystem::path logFile_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int lineReadFd_ = -1;
    std::string lineBuffer_;
    std::optional<int> exitCode_;
};

}  // namespace testsupport
