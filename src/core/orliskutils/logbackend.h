#pragma once

#include <filesystem>
#include <string>

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include "orliskutils/ilogbackend.h"

namespace orlisk {

// The log backend on boost.log: the process-wide core with the records' global attributes
// ("LineID", "TimeStamp", "ThreadID", "Scope"), the level filter, and the file sink that formats
// records into log lines. One per process, made by the module's entry point.
class LogBackend final : public ILogBackend {
public:
    LogBackend();
    LogBackend(const LogBackend&) = delete;
    LogBackend& operator=(const LogBackend&) = delete;

    void SetLevel(int level, const LogChannel* ownChannel) override;
    void* OpenRecord(const LogChannel& channel, int severity, int line, const char* file,
                     const char* function, const wchar_t* useCase) override;
    void PushRecord(void* record, const std::wstring& message) override;
    void DropRecord(void* record) override;
    void OpenFileSink(const std::filesystem::path& folder, const std::string& baseName,
                      FileLimits limits) override;
    bool HasFileSink() const override { return sink_ != nullptr; }
    void SuppressWriteErrors() override;
    void FlushFileSink() override;
    void CloseFileSink() override;

private:
    using FileSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend>;

    boost::shared_ptr<FileSink> sink_;
};

}  // namespace orlisk
