#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orlisk {

class LogChannel;

// The logging library's side of the process-wide logger: the records, the level filter and the
// rotating file sink, on boost.log. It lives in a module of its own (libdialcraft-log.so, opened
// by LoadLogBackend when file output first starts), so that a process that never writes a log
// maps neither boost.log nor the libraries it brings. The logging front end (Logging) drives it;
// LogStatement opens and pushes its records. Any thread; the front end serialises the file sink's
// operations.
class ILogBackend {
public:
    // The version of this interface; the module's entry point answers null to any other.
    static constexpr int kVersion = 1;

    // Sizes of the rotating log files [bytes].
    struct FileLimits {
        std::uintmax_t rotationSize;      // a file is closed before it would grow past this
        std::uintmax_t collectedMaxSize;  // the oldest files go when the files together pass this
    };
    static constexpr FileLimits kDefaultLimits{52'428'800, 262'144'000};

    virtual ~ILogBackend() = default;

    // From now on, records of a known severity below `level` are left out, except those of
    // `ownChannel` (the front end's own lines).
    virtual void SetLevel(int level, const LogChannel* ownChannel) = 0;

    // A new record with these attributes, or null when the filter leaves it out. It is either
    // pushed or dropped, once.
    virtual void* OpenRecord(const LogChannel& channel, int severity, int line, const char* file,
                             const char* function, const wchar_t* useCase) = 0;
    // Gives the record `message` and hands it to the sinks.
    virtual void PushRecord(void* record, const std::wstring& message) = 0;
    virtual void DropRecord(void* record) = 0;

    // Adds a sink writing `baseName`_<local date>-<counter>.log files in `folder`. Matching files
    // already there join the collector's list, and the counter goes on after the highest one
    // found. Throws what the logging library and the file system throw; nothing has changed then.
    virtual void OpenFileSink(const std::filesystem::path& folder, const std::string& baseName,
                              FileLimits limits) = 0;
    virtual bool HasFileSink() const = 0;
    // Once a first record has reached the file, later write failures (a full disk) lose their
    // record instead of throwing into whatever code is logging.
    virtual void SuppressWriteErrors() = 0;
    virtual void FlushFileSink() = 0;
    // Removes the sink and closes its file.
    virtual void CloseFileSink() = 0;
};

// Records go to `backend` from now on; null stops them (IsLoggingEnabled() is then false). The
// logging front end's switch.
void SetActiveLogBackend(ILogBackend* backend);

}  // namespace orlisk

// The module's entry point: the process's backend, or null when `version` is not kVersion.
extern "C" orlisk::ILogBackend* dialcraft_log_backend(int version);
