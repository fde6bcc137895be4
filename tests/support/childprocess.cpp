/*
 * Starts a program in its own process group, waits for it, reads the lines it announces and ends
 * the group. The constructor prepares every string and descriptor first, because Spawn runs the
 * child in the parent's memory. An error pipe then tells the parent how the start went: end of
 * file means exec succeeded, an errno means it did not. Afterwards Wait, Terminate and ReadLine
 * work on the stored pid, pidfd and line pipe, and once exitCode_ is set Wait answers from it
 * without asking the kernel again.
 */
#include "support/childprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Every descriptor the parent prepares lives at or above this number, so placing the announced
// descriptor (below it) in the child never overwrites one of them.
constexpr int kHighFd = 64;

// Owns one descriptor, with -1 for none. A move leaves the source at -1, so only one object ever
// closes the descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "ChildProcess: " + what);
}

// Takes over `fd` and moves it to the lowest free number from kHighFd up, so 5 may become 64. A
// negative `fd` throws with the errno of the call that failed to open it.
UniqueFd Lift(int fd, const std::string& what) {
    if (fd < 0) ThrowErrno(what);
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
    // close may change errno, so the duplicate's error is kept aside for the exception.
    const int error = errno;
    close(fd);
    if (high < 0) {
        errno = error;
        ThrowErrno(what);
    }
    return UniqueFd(high);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe MakePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe");
    Pipe pipe;
    pipe.read = Lift(fds[0], "pipe");
    pipe.write = Lift(fds[1], "pipe");
    return pipe;
}

// Append mode keeps what the file already holds and puts each write at its current end, even when
// another process writes to the same file.
UniqueFd OpenOutput(const std::filesystem::path& path) {
    const std::string target = path.empty() ? "/dev/null" : path.string();
    return Lift(open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600),
                "open " + target);
}

// The read end of a pipe already holding `input` and closed behind it, so the child reads the
// whole input and then end of file without the parent having to feed it.
UniqueFd InputPipe(const std::string& input) {
    Pipe pipe = MakePipe();
    // All input is written before anyone reads, so it must fit the pipe or the write would block
    // for good. Linux pipes normally hold 65536 bytes; an input of 100000 bytes asks for a larger
    // one first, which the kernel may refuse.
    if (input.size() > 65536 &&
        fcntl(pipe.write.Get(), F_SETPIPE_SZ, static_cast<int>(input.size())) < 0) {
        ThrowErrno("input too large for a pipe");
    }
    if (!input.empty() &&
        write(pipe.write.Get(), input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ThrowErrno("write input");
    }
    // Only the read end leaves. The write end closes with `pipe` on return, which gives the child
    // its end of file.
    return std::move(pipe.read);
}

// A name with a slash is used unchecked, and exec reports a bad one. Otherwise the first match
// wins, and an empty entry means the current directory: with "/a::/b" the second try is "./name".
std::string FindProgram(const std::string& name, const std::string& searchPath) {
    if (name.find('/') != std::string::npos) return name;
    std::istringstream dirs(searchPath);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        // Folders usually have the execute bit too, so access alone would accept a directory of
        // that name.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
    }
    throw std::runtime_error("ChildProcess: " + name + " not found in PATH");
}

// An inherited entry is left out when `extra` has the same name, so an overridden variable appears
// once, with the new value. The name ends at the first '=', so values may contain more of them.
std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!extra.count(std::string(text.substr(0, text.find('='))))) result.emplace_back(text);
    }
    for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
    return result;
}

// The null-terminated array that execve expects. The pointers lead into the strings' own buffers,
// so `strings` must outlive the result and stay unchanged until exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the child needs, prepared before fork: between fork and exec only
// async-signal-safe calls are allowed, because other threads of the test may hold locks.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory;
    int stdinFd;
    int stdoutFd;
    int stderrFd;
    int lineWrite;
    int lineTarget;
    int errorWrite;
    pid_t parent;
};

// Closes everything from 3 up except `keep` and the error pipe. With keep 5 and errorWrite 70 the
// ranges are 3-4, 6-69 and 71 upward; with keep -1 they are 3-69 and 71 upward. errorWrite must
// lie above `keep`, which kHighFd ensures.
void CloseOtherDescriptors(int keep, int errorWrite) {
    unsigned first = 3;
    if (keep >= 3) {
        if (keep > 3) close_range(3, keep - 1, 0);
        first = keep + 1;
    }
    close_range(first, errorWrite - 1, 0);
    close_range(errorWrite + 1, ~0U, 0);
}

// Leaves only through execve or _exit, because exit handlers would run on the parent's memory. The
// first dup2 or chdir that fails skips the rest, and its errno goes up the error pipe.
[[noreturn]] void RunChild(const ChildSetup& s) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal will never come; a changed
    // parent pid is the sign of that.
    if (getppid() != s.parent) _exit(127);
    // Signals stay blocked until no handler of the parent is left to run in the child.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    // Ignored signals would otherwise stay ignored across exec. The parent keeps its own handlers,
    // since clone is not given CLONE_SIGHAND.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 clears close-on-exec on the copy, so these descriptors survive exec while the prepared
    // originals do not.
    const bool ready = dup2(s.stdinFd, 0) == 0 && dup2(s.stdoutFd, 1) == 1 &&
                       dup2(s.stderrFd, 2) == 2 &&
                       (s.lineTarget < 0 || dup2(s.lineWrite, s.lineTarget) == s.lineTarget) &&
                       (!s.workingDirectory || chdir(s.workingDirectory) == 0);
    if (ready) {
        // Has to follow the dup2 calls, since it closes their sources. The error pipe stays open
        // but is close-on-exec, so a successful execve closes it.
        CloseOtherDescriptors(s.lineTarget, s.errorWrite);
        execve(s.program, s.argv, s.envp);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(s.errorWrite, &error, sizeof error);
    _exit(127);
}

// Returns 0 on end of file and the child's errno otherwise. The parent's own write end must be
// closed first, or end of file would never come.
int ReadChildError(int fd) {
    int error = 0;
    ssize_t n;
    do {
        n = read(fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == sizeof error ? error : 0;
}

// Rounds up so that 0.3 ms becomes 1 and not a busy loop of 0; a passed deadline gives 0. 2500 ms
// becomes 1000, so callers loop and check the deadline themselves.
int PollMillis(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

// /proc/<pid>/stat, or empty when the process is gone. Read with plain read(2): a process may
// vanish mid-read, and iostreams turn that (ESRCH) into an exception.
std::string ReadProcStat(const char* pid) {
    const int fd = open((std::string("/proc/") + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Looks at the group before the clock, so a deadline already passed still gets one check. It polls
// because members may be grandchildren, which this process cannot wait for.
bool WaitGroupGone(pid_t pgid, Clock::time_point deadline) {
    while (ChildProcess::GroupHasLiveMembers(pgid)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int ChildMain(void* setup) { RunChild(*static_cast<const ChildSetup*>(setup)); }

// The child's stack until it execs.
constexpr std::size_t kChildStackBytes = 64 * 1024;

// Starts the child; returns its pid once exec has succeeded, or throws with the reason it failed.
// The child runs in the parent's memory, on a stack of its own, until it execs or exits, while
// the parent waits (as posix_spawn does): a fork would mark every page of the parent
// copy-on-write, and the parent would pay a page fault at its next write to each page, inside
// whatever a test or benchmark measures next.
pid_t Spawn(const ChildSetup& setup, Pipe& error) {
    const auto stack = std::make_unique_for_overwrite<char[]>(kChildStackBytes);
    sigset_t all, previous;
    sigfillset(&all);
    // No handler of the parent may run in the child before the child has reset them all.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    // The stack grows downward, so the child gets the end of the buffer. CLONE_VFORK holds the
    // calling thread until exec or exit, which keeps `stack` and `setup` valid while the child
    // uses them.
    const pid_t pid = clone(ChildMain, stack.get() + kChildStackBytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildSetup*>(&setup));
    // A signal held back until the mask is restored may run a handler that changes errno.
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        errno = cloneError;
        ThrowErrno("clone");
    }
    // Also set here, so a signal to the group cannot race the child's own setpgid.
    setpgid(pid, pid);
    error.write.Reset();
    if (const int childError = ReadChildError(error.read.Get())) {
        int status = 0;
        // Reaps the failed child here, because no object will own this pid after the throw.
        waitpid(pid, &status, 0);
        throw std::runtime_error(std::string("ChildProcess: cannot start ") + setup.program + ": " +
                                 std::strerror(childError));
    }
    return pid;
}

// Called from the initialiser list, so bad options throw before any descriptor or process exists.
// 0 to 2 belong to the standard streams and 64 upward to the prepared descriptors.
std::string CheckedName(const ChildProcess::Options& options) {
    if (options.argv.empty()) throw std::invalid_argument("ChildProcess: no program given");
    if (options.lineFd != -1 && (options.lineFd < 3 || options.lineFd >= kHighFd)) {
        throw std::invalid_argument("ChildProcess: lineFd must be between 3 and 63");
    }
    return options.argv.front();
}

}  // namespace

// The strings and arrays are named locals because ChildSetup holds bare pointers to them until
// Spawn returns. The descriptors close on every way out, exceptions included.
ChildProcess::ChildProcess(Options options)
    : name_(CheckedName(options)), logFile_(options.logFile) {
    const auto& extra = options.environment;
    const char* path = getenv("PATH");
    // A PATH given in the options also decides where the program is looked up.
    const std::string program = FindProgram(
        name_, extra.count("PATH") ? extra.at("PATH") : std::string(path ? path : "/usr/bin:/bin"));
    std::vector<std::string> envStrings = BuildEnvironment(extra);
    const std::vector<char*> envp = Pointers(envStrings);
    const std::vector<char*> argv = Pointers(options.argv);
    const std::string workingDirectory = options.workingDirectory.string();

    UniqueFd input = InputPipe(options.input);
    UniqueFd log = OpenOutput(options.logFile);
    UniqueFd output = options.outputFile.empty() ? UniqueFd() : OpenOutput(options.outputFile);
    Pipe line = options.lineFd >= 0 ? MakePipe() : Pipe{};
    Pipe error = MakePipe();
    const ChildSetup setup{
        program.c_str(), argv.data(),
        envp.data(),     workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
        input.Get(),     output.Get() >= 0 ? output.Get() : log.Get(),
        log.Get(),       line.write.Get(),
        options.lineFd,  error.write.Get(),
        getpid()};
    pid_ = Spawn(setup, error);
    // Stays -1 when the kernel offers no pidfd; Wait then sleeps in short steps.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    // The parent's write end closes with `line`, so ReadLine can meet end of file once the child's
    // side is closed.
    lineReadFd_ = line.read.Release();
}

ChildProcess::~ChildProcess() {
    Terminate();
    if (lineReadFd_ >= 0) close(lineReadFd_);
}

bool ChildProcess::IsRunning() { return !Wait(std::chrono::milliseconds(0)); }

// Asks waitpid before looking at the clock, so a timeout of 0 is a single check that does not
// block; IsRunning relies on this.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!exitCode_ && pid_ > 0) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            Reap(status);
        } else if (r < 0 && errno != EINTR) {
            exitCode_ = -1;  // someone else reaped it; it is gone either way
        } else if (Clock::now() >= deadline) {
            return std::nullopt;
        } else if (pidFd_ >= 0) {
            // A pidfd becomes readable when its process exits, so the wait ends at once.
            pollfd p{pidFd_, POLLIN, 0};
            poll(&p, 1, PollMillis(deadline - Clock::now()));
        } else {
            std::this_thread::sleep_for(
                std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(10)));
        }
    }
    return exitCode_;
}

// An exit with 3 gives 3; death by SIGTERM, signal 15, gives 143.
void ChildProcess::Reap(int status) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (pidFd_ >= 0) close(pidFd_);
    pidFd_ = -1;
}

// Both waits draw on one deadline: with 5 s of grace, a program that takes 2 s leaves 3 s for the
// rest of its group. After SIGKILL the waits are limited to 10 s and 2 s, and -1 is returned if no
// exit code was obtained.
int ChildProcess::Terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return exitCode_.value_or(-1);
    const auto deadline = Clock::now() + grace;
    // Grandchildren may outlive the program, so the group is checked even when the exit code is
    // known.
    if (!exitCode_ || GroupHasLiveMembers(pid_)) {
        kill(-pid_, SIGTERM);
        Wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!exitCode_ || !WaitGroupGone(pid_, deadline)) {
            kill(-pid_, SIGKILL);
            Wait(std::chrono::seconds(10));
            WaitGroupGone(pid_, Clock::now() + std::chrono::seconds(2));
        }
    }
    return exitCode_.value_or(-1);
}

// Serves buffered lines before touching the pipe. If "a\nb\n" arrives in one read, this call
// returns "a" and the next "b", even after the pipe has closed. A last piece without a newline
// stays in the buffer and is not returned.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto end = lineBuffer_.find('\n'); end != std::string::npos) {
            std::string line = lineBuffer_.substr(0, end);
            lineBuffer_.erase(0, end + 1);
            return line;
        }
        if (lineReadFd_ < 0 || Clock::now() >= deadline) return std::nullopt;
        pollfd p{lineReadFd_, POLLIN, 0};
        if (poll(&p, 1, PollMillis(deadline - Clock::now())) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(lineReadFd_, buffer, sizeof buffer);
        if (n > 0) {
            lineBuffer_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // With the descriptor gone, the next round returns nothing instead of polling an ended
            // pipe until the deadline.
            close(lineReadFd_);
            lineReadFd_ = -1;
        }
    }
}

// Reads the whole file through a sliding window: with `lines` 2, a log of a, b, c yields b and c.
// A file that cannot be opened yields empty text.
std::string ChildProcess::LogTail(std::size_t lines) const {
    if (logFile_.empty()) return "(output discarded)\n";
    std::ifstream in(logFile_);
    std::deque<std::string> tail;
    for (std::string line; std::getline(in, line);) {
        tail.push_back(line);
        if (tail.size() > lines) tail.pop_front();
    }
    std::string text;
    for (const auto& line : tail) text += line + "\n";
    return text;
}

void ChildProcess::Fail(const std::string& what) const {
    throw std::runtime_error(name_ + ": " + what + "\n--- last lines of " + logFile_.string() +
                             " ---\n" + LogTail());
}

// Signal 0 to the group would count zombies too, so the states are read from /proc. The answer is
// false when /proc cannot be opened.
bool ChildProcess::GroupHasLiveMembers(pid_t pgid) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool alive = false;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string stat = ReadProcStat(entry->d_name);
        // The command name may itself hold spaces and ')', so parsing starts after the last one:
        // "42 (a) b) S 1 40" gives state S, parent 1 and group 40.
        const auto nameEnd = stat.rfind(')');
        char state = 0;
        int parent = 0, group = 0;
        if (nameEnd == std::string::npos ||
            std::sscanf(stat.c_str() + nameEnd + 1, " %c %d %d", &state, &parent, &group) != 3) {
            continue;
        }
        if (group == pgid && state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    closedir(proc);
    return alive;
}

}  // namespace testsupport
