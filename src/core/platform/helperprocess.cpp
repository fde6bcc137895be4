#include "platform/helperprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

extern char** environ;

namespace {

orlisk::LogChannel g_helperChannel(L"general");

// Closes the descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::optional<int> ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

// Reads the program's output until it closes it or the deadline passes; false on time-out.
bool ReadOutput(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        if (ready < 0) return true;  // nothing more can be read; the exit status still tells
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        output.append(buffer, static_cast<std::size_t>(got));
    }
}

// A program may close its output and still run (a daemon it left behind holds nothing of ours,
// but the program itself might hang); the wait for its end keeps to the same deadline.
bool WaitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    Descriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (process.Get() < 0) return true;  // no pidfd: the blocking wait below decides
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{process.Get(), POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

}  // namespace

HelperProcess::Result HelperProcess::Run(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout) {
    Result result;
    if (argv.empty()) return result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (spawned != 0) {
        ORLISK_LOG(g_helperChannel, orlisk::sev::warning)
            << L"HelperProcess: cannot start " << orlisk::Utf8ToWideString(argv[0]) << L": "
            << spawned;
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = ReadOutput(readEnd.Get(), deadline, result.output);
    if (!finished) {
        ORLISK_LOG(g_helperChannel, orlisk::sev::warning)
            << L"HelperProcess: " << orlisk::Utf8ToWideString(argv[0]) << L" timed out";
        kill(pid, SIGKILL);
    } else if (!WaitForExit(pid, deadline)) {
        finished = false;
        ORLISK_LOG(g_helperChannel, orlisk::sev::warning)
            << L"HelperProcess: " << orlisk::Utf8ToWideString(argv[0])
            << L" closed its output but did not end";
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (finished) result.exitCode = ExitCodeOf(status);
    return result;
}
