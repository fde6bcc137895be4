#include "platform/crashfilter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr std::size_t kNameSize = 64;
constexpr std::size_t kPathSize = 4096;
constexpr int kDepth = 256;
// The longest the symboliser may take before the report keeps the bare addresses.
constexpr unsigned kSymboliseSeconds = 30;
constexpr const char* kSymboliserName = "dialcraft-crashtrace";

// Everything the handler needs is prepared beforehand in fixed buffers: while it runs the heap
// and the locale may be what broke.
char g_folder[kPathSize];
char g_programName[kNameSize];
// The program that names the frames; empty when none was found at install.
char g_symboliser[kPathSize];
long g_utcOffsetSeconds = 0;
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;
// The handler itself needs little stack; the alternate stack also takes a crash that was a
// stack overflow.
constexpr std::size_t kAlternateStackSize = 256 << 10;

void Append(char* buffer, std::size_t size, const char* text) {
    const std::size_t used = std::strlen(buffer);
    std::size_t i = 0;
    for (; text[i] != '\0' && used + i + 1 < size; ++i) buffer[used + i] = text[i];
    buffer[used + i] = '\0';
}

void AppendNumber(char* buffer, std::size_t size, long value, int width) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || count < width);
    char text[24];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Append(buffer, size, text);
}

// "%Y%m%d_%H%M%S" of the local time, without localtime (it takes locks and reads files). The
// offset is the one in force when the filter was installed.
void AppendLocalTime(char* buffer, std::size_t size) {
    const long seconds = static_cast<long>(std::time(nullptr)) + g_utcOffsetSeconds;
    long days = seconds / 86400;
    long secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from a day count (Howard Hinnant's algorithm).
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    AppendNumber(buffer, size, year, 4);
    AppendNumber(buffer, size, month, 2);
    AppendNumber(buffer, size, day, 2);
    Append(buffer, size, "_");
    AppendNumber(buffer, size, secondOfDay / 3600, 2);
    AppendNumber(buffer, size, secondOfDay / 60 % 60, 2);
    AppendNumber(buffer, size, secondOfDay % 60, 2);
}

void WriteAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Creates the folder and each missing parent as 0700; an existing report folder is narrowed to
// 0700 when it is ours.
void MakePrivateFolders(const char* folder) {
    char partial[kPathSize];
    const std::size_t length = std::strlen(folder);
    for (std::size_t i = 1; i <= length; ++i) {
        if (folder[i] != '/' && folder[i] != '\0') continue;
        std::memcpy(partial, folder, i);
        partial[i] = '\0';
        mkdir(partial, 0700);
    }
    chmod(folder, 0700);
}

void AppendHex(char* buffer, std::size_t size, std::uintptr_t value) {
    char digits[2 + 2 * sizeof value + 1] = "0x";
    for (std::size_t i = 0; i < 2 * sizeof value; ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof value - 1 - i))) & 0xf];
    digits[sizeof digits - 1] = '\0';
    Append(buffer, size, digits);
}

std::uintptr_t FaultingInstruction(void* context) {
    if (context == nullptr) return 0;
    [[maybe_unused]] const auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(REG_RIP)
    return static_cast<std::uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(machine->pc);
#else
    return 0;
#endif
}

struct Frames {
    std::uintptr_t addresses[kDepth];
    int count = 0;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* data) {
    auto& frames = *static_cast<Frames*>(data);
    int beforeInstruction = 0;
    const std::uintptr_t address = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (address == 0 || frames.count == kDepth) return _URC_END_OF_STACK;
    frames.addresses[frames.count++] = address;
    return _URC_NO_REASON;
}

// The crashing thread's frames, the faulting instruction first: the unwinder starts in this
// handler and passes the kernel's signal frame before it reaches the faulting function.
Frames CrashingFrames(void* context) {
    Frames frames;
    _Unwind_Backtrace(CollectFrame, &frames);
    const std::uintptr_t faulting = FaultingInstruction(context);
    int first = 0;
    while (first < frames.count && frames.addresses[first] != faulting) ++first;
    if (first == frames.count) {
        // Not found (no unwind information where it crashed): the fault, then what was found.
        first = 0;
        if (faulting != 0 && frames.count < kDepth) {
            for (int i = frames.count; i > 0; --i) frames.addresses[i] = frames.addresses[i - 1];
            frames.addresses[0] = faulting;
            ++frames.count;
        }
    }
    for (int i = first; i < frames.count; ++i) frames.addresses[i - first] = frames.addresses[i];
    frames.count -= first;
    return frames;
}

// Runs the symboliser on the frames with the report as its output and waits for it: the debug
// information is read in a process of its own, never loaded into this one, whose heap and
// loader may be what broke. Only async-signal-safe calls: _Fork (no fork handlers), execve,
// waitpid. False when it did not run to the end.
bool Symbolise(int fd, const Frames& frames) {
    if (g_symboliser[0] == '\0') return false;
    static char texts[kDepth + 1][24];
    static char* argv[kDepth + 3];
    int argc = 0;
    argv[argc++] = g_symboliser;
    texts[0][0] = '\0';
    AppendNumber(texts[0], sizeof texts[0], static_cast<long>(getpid()), 1);
    argv[argc++] = texts[0];
    for (int i = 0; i < frames.count; ++i) {
        texts[i + 1][0] = '\0';
        AppendHex(texts[i + 1], sizeof texts[i + 1], frames.addresses[i]);
        argv[argc++] = texts[i + 1];
    }
    argv[argc] = nullptr;
    const pid_t child = _Fork();
    if (child < 0) return false;
    if (child == 0) {
        // The crashing thread may block or ignore signals: the time limit must reach it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGALRM, SIG_DFL);
        alarm(kSymboliseSeconds);
        dup2(fd, STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        close_range(STDERR_FILENO + 1, ~0U, 0);
        char* const environment[] = {nullptr};
        execve(g_symboliser, argv, environment);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The backtrace of the crashing thread, named by the symboliser; without it, the bare addresses
// and the process's mappings, which name them offline.
void WriteBacktrace(int fd, void* context) {
    const Frames frames = CrashingFrames(context);
    if (Symbolise(fd, frames)) return;
    WriteAll(fd, "Frames (not named: the symboliser did not run):\n");
    for (int i = 0; i < frames.count; ++i) {
        char line[64] = "#";
        AppendNumber(line, sizeof line, i, 1);
        Append(line, sizeof line, " ");
        AppendHex(line, sizeof line, frames.addresses[i]);
        Append(line, sizeof line, "\n");
        WriteAll(fd, line);
    }
    WriteAll(fd, "\nMappings:\n");
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char chunk[4096];
    ssize_t got;
    while ((got = read(maps, chunk, sizeof chunk - 1)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        chunk[got] = '\0';
        WriteAll(fd, chunk);
    }
    close(maps);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    // A second thread crashing meanwhile waits for the first report; the re-raise ends both.
    if (!g_handling.test_and_set()) {
        char path[kPathSize] = "";
        Append(path, sizeof path, g_folder);
        Append(path, sizeof path, "/");
        Append(path, sizeof path, g_programName);
        Append(path, sizeof path, "_");
        AppendLocalTime(path, sizeof path);
        Append(path, sizeof path, ".txt");
        MakePrivateFolders(g_folder);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);
            char header[256] = "";
            Append(header, sizeof header, g_programName);
            Append(header, sizeof header, " crashed: signal ");
            AppendNumber(header, sizeof header, signalNumber, 1);
            Append(header, sizeof header, " (");
            Append(header, sizeof header, sigabbrev_np(signalNumber));
            Append(header, sizeof header, "), code ");
            AppendNumber(header, sizeof header, info ? (info->si_code < 0 ? 0 : info->si_code) : 0,
                         1);
            Append(header, sizeof header, "\n\n");
            WriteAll(fd, header);
            WriteBacktrace(fd, context);
            close(fd);
            WriteAll(STDERR_FILENO,
                     "An internal error has occurred. A diagnostics report was saved in '");
            WriteAll(STDERR_FILENO, path);
            WriteAll(STDERR_FILENO, "'\n");
        } else {
            WriteAll(STDERR_FILENO,
                     "An internal error has occurred. A diagnostics report was not created: '");
            WriteAll(STDERR_FILENO, path);
            WriteAll(STDERR_FILENO, "'\n");
        }
    }
    // The handler was reset on entry (SA_RESETHAND): the signal, blocked while this runs, ends
    // the process with its default action once the handler returns.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void CopyName(const std::string& programName) {
    std::size_t i = 0;
    for (; i < programName.size() && i + 1 < kNameSize; ++i) {
        const char c = programName[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '+';
        g_programName[i] = plain && !(i == 0 && c == '.') ? c : '_';
    }
    g_programName[i] = '\0';
    if (i == 0) std::snprintf(g_programName, kNameSize, "%s", "crash");
}

}  // namespace

std::filesystem::path CrashFilter::DefaultFolder() {
    // XDG base directory rules: an unset, empty or relative XDG_STATE_HOME means ~/.local/state.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "dialcraft" / "crash";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "dialcraft" /
           "crash";
}

std::filesystem::path CrashFilter::FindSymboliser() {
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        candidates.push_back(executable.parent_path() / kSymboliserName);
        candidates.push_back(executable.parent_path().parent_path() / "lib" / "dialcraft" /
                             kSymboliserName);
    }
    candidates.push_back(std::filesystem::path(DIALCRAFT_CRASHTRACE_DIR) / kSymboliserName);
    for (const auto& candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

void CrashFilter::Install(const std::filesystem::path& folder, const std::string& programName) {
    const std::string text = folder.string();
    std::snprintf(g_folder, sizeof g_folder, "%s", text.c_str());
    std::snprintf(g_symboliser, sizeof g_symboliser, "%s", FindSymboliser().c_str());
    CopyName(programName);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    void* memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory != MAP_FAILED) {
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAlternateStackSize;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
}

void CrashFilter::SetProgramName(const std::string& programName) { CopyName(programName); }

std::string CrashFilter::ProgramName() { return g_programName; }
