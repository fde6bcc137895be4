#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "orliskutils/logchannel.h"

namespace orlisk {

// Record severities. The log file shows each as a level digit (see Logging).
namespace sev {
enum : int { trace = 0, debug = 1, info = 2, message = 3, warning = 4, error = 5, fatal = 6 };
}

// One log statement: opens a record on the process-wide logger, collects the streamed message and
// pushes the record when the statement ends. When logging is disabled no record is opened and
// streaming costs nothing beyond the check. Used through ORLISK_LOG, never directly.
class LogStatement {
public:
    LogStatement(const LogChannel& channel, int severity, int line, const char* file,
                 const char* function, const wchar_t* useCase = nullptr);
    ~LogStatement();
    LogStatement(const LogStatement&) = delete;
    LogStatement& operator=(const LogStatement&) = delete;

    explicit operator bool() const { return record_ != nullptr; }
    void Done() { Push(); }

    template <typename T>
    LogStatement& operator<<(const T& value) {
        Stream() << value;
        return *this;
    }
    // Narrow text is taken as UTF-8.
    LogStatement& operator<<(const char* text);
    LogStatement& operator<<(const std::string& text);
    LogStatement& operator<<(std::string_view text);
    LogStatement& operator<<(const wchar_t* text);
    LogStatement& operator<<(const std::wstring& text);

private:
    struct Record;
    std::wostream& Stream();
    void Push();

    // Null when logging is disabled: then nothing else is built.
    std::unique_ptr<Record> record_;
};

// Whether records are written anywhere at the moment (file output is on).
bool IsLoggingEnabled();

}  // namespace orlisk

#define ORLISK_LOG_UC(channel, severity, useCase)                                              \
    for (::orlisk::LogStatement orliskLogStatement_((channel), (severity), __LINE__, __FILE__, \
                                                    __PRETTY_FUNCTION__, (useCase));           \
         orliskLogStatement_; orliskLogStatement_.Done())                                      \
    orliskLogStatement_

#define ORLISK_LOG(channel, severity) ORLISK_LOG_UC(channel, severity, nullptr)
