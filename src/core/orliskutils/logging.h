#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace orlisk {

class ILogBackend;

// The logging front end: switches the output of the process-wide logger (see LogStatement) to
// rotating log files in a folder on and off, flushes them and deletes old ones. There is one per
// process, reached through Instance(); the application shell holds it from start to end. Until
// EnableFileOutput, and after DisableFileOutput or Close, logging is disabled and records are
// lost. Any thread may call it; its operations serialise on one mutex. The logging library behind
// it (ILogBackend, a module) is opened with the first file output: a process that never writes a
// log maps none of it.
//
// A log line reads
//   14:03:07.125 {0412} [2] |channel|function|use case|message||file.cpp|123
// with the local time, the OS thread id and a level digit (trace 3, debug 4, info and message 2,
// warning 1, error and fatal 0, anything else -1).
//
// Records below the process's level are neither built nor written. The level is debug unless
// the environment's DIALCRAFT_LOG_LEVEL names another (trace, debug, info, message, warning,
// error, fatal): trace carries whole message bodies and every state change, enough to fill the
// capped files within the hour on a busy contact list, so it is for whoever asks for it.
class Logging {
public:
    // The process-wide front end; a new one is made when nobody holds the last one any more.
    static std::shared_ptr<Logging> Instance();

    ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    // Starts writing <prefix>_<local date>-<counter>.log files ("app" when `prefix` is empty) in
    // `folder`, 50 MiB each, at most 250 MiB of them kept. The counter continues after the
    // highest one already in the folder. Does nothing while file output is on or after Close.
    // Throws std::exception kinds when the folder or the file cannot be used; file output then
    // stays off.
    void EnableFileOutput(const std::wstring& folder, const std::wstring& prefix);
    void DisableFileOutput();
    void FlushLogFiles();

    // Final shut-down, also done by the destructor: the file gets "Logging closed" as its last
    // line and logging stays off for good.
    void Close();

    // Removes this program's files in `folder` (not in its subfolders): the regular files named
    // <prefix>_*.log, <prefix>_*.eml or <prefix>_*.zip (the diagnostics mail and its attachment).
    // True when every one of them was removed (also when there
    // were none). Throws std::filesystem::filesystem_error when `folder` cannot be read.
    bool DeleteLogFiles(const std::wstring& folder, const std::wstring& prefix);

private:
    Logging();

    // Under the mutex.
    void StopFileOutput();

    // Recursive, so that a failed assertion inside one of the front end's own operations can
    // still flush through the front end on its way to abort instead of hanging.
    std::recursive_mutex mutex_;
    bool initialised_;
    bool fileOutput_;
    const int level_;
    // From the first file output on.
    ILogBackend* backend_ = nullptr;
};

}  // namespace orlisk
