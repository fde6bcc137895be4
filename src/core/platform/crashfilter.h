#pragma once

#include <filesystem>
#include <string>

// The handler of fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS): on an
// alternate stack it writes a backtrace of the crashing thread (never a memory image, which
// would carry passwords and tickets) to <folder>/<program name>_<local time>.txt, a 0600 file in
// a 0700 folder, tells standard error where it went, and re-raises the signal so the system's
// own handling (a core dump where enabled, the exit status) follows. The frames are named by the
// symboliser program (dialcraft-crashtrace), run from the handler while the crashed process
// waits; without it the report keeps their addresses.
// Installed once, as early as possible, from the main thread; the alternate stack belongs to that
// thread, so an overflow of another thread's stack ends without a report.
class CrashFilter {
public:
    // The default folder: $XDG_STATE_HOME/dialcraft/crash.
    static std::filesystem::path DefaultFolder();

    // The symboliser beside the program, in its lib/dialcraft folder or in the build tree;
    // empty when there is none.
    static std::filesystem::path FindSymboliser();

    // Installs the handler with the program name (the executable's file name at first).
    static void Install(const std::filesystem::path& folder, const std::string& programName);

    // Reports written from now on begin with this name. Characters that do not belong in a file
    // name become "_". Main thread.
    static void SetProgramName(const std::string& programName);

    // The name that reports begin with.
    static std::string ProgramName();
};
