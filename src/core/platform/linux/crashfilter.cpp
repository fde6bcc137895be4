#include "platform/crashfilter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#define BACKWARD_HAS_DW 1
#include <backward.hpp>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr std::size_t kNameSize = 64;
constexpr std::size_t kPathSize = 4096;

// Everything the handler needs is prepared beforehand in fixed buffers: while it runs the heap
// and the locale may be what broke.
char g_folder[kPathSize];
char g_programName[kNameSize];
long g_utcOffsetSeconds = 0;
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;
// Symbolising with libdw takes far more stack than a signal handler usually gets; the pages are
// only touched by a crash.
constexpr std::size_t kAlternateStackSize = 8 << 20;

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

void* FaultingInstruction(void* context) {
    if (context == nullptr) return nullptr;
    [[maybe_unused]] const auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(REG_RIP)
    return reinterpret_cast<void*>(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(machine->pc);
#else
    return nullptr;
#endif
}

// The backtrace of the crashing thread, started at the faulting instruction when there is one.
void WriteBacktrace(int fd, siginfo_t* info, void* context) {
    constexpr std::size_t kDepth = 256;
    backward::StackTrace trace;
    void* const faultAddress = info ? info->si_addr : nullptr;
    if (void* pc = FaultingInstruction(context))
        trace.load_from(pc, kDepth, context, faultAddress);
    else
        trace.load_here(kDepth, context, faultAddress);
    backward::Printer printer;
    printer.snippet = false;  // no source files are read while crashing
    printer.color_mode = backward::ColorMode::never;
    printer.address = true;
    printer.object = true;
    FILE* out = fdopen(dup(fd), "w");
    if (out == nullptr) return;
    printer.print(trace, out);
    std::fclose(out);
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
            WriteBacktrace(fd, info, context);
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

void CrashFilter::Install(const std::filesystem::path& folder, const std::string& programName) {
    const std::string text = folder.string();
    std::snprintf(g_folder, sizeof g_folder, "%s", text.c_str());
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
