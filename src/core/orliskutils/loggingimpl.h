#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

namespace orlisk {

// The boost.log side of the logging front end: the file sink that formats records into log lines
// and the mutex that serialises every operation of the front end. Owned by orlisk::Logging; used
// from any thread, always under Mutex().
class LoggingImpl {
public:
    // Sizes of the rotating log files [bytes].
    struct FileLimits {
        std::uintmax_t rotationSize;      // a file is closed before it would grow past this
        std::uintmax_t collectedMaxSize;  // the oldest files go when the files together pass this
    };
    static constexpr FileLimits kDefaultLimits{52'428'800, 262'144'000};

    LoggingImpl() = default;
    LoggingImpl(const LoggingImpl&) = delete;
    LoggingImpl& operator=(const LoggingImpl&) = delete;

    // Recursive, so that a failed assertion inside one of the front end's own operations can
    // still flush through the front end on its way to abort instead of hanging.
    std::recursive_mutex& Mutex() { return mutex_; }
    bool HasFileSink() const { return sink_ != nullptr; }

    // Adds to the logging core a sink writing `baseName`_<local date>-<counter>.log files in
    // `folder`. Matching files already there join the collector's list, and the counter goes on
    // after the highest one found. Throws what boost.log and the file system throw; nothing has
    // changed then.
    void OpenFileSink(const std::filesystem::path& folder, const std::string& baseName,
                      FileLimits limits = kDefaultLimits);

    // Once a first record has reached the file, later write failures (a full disk) lose their
    // record instead of throwing into whatever code is logging.
    void SuppressWriteErrors();

    void FlushFileSink();

    // Removes the sink from the core and closes its file.
    void CloseFileSink();

private:
    using FileSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend>;

    std::recursive_mutex mutex_;
    boost::shared_ptr<FileSink> sink_;
};

}  // namespace orlisk
