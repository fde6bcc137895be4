#include "orliskutils/logexecutiontime.h"

#include <exception>

#include "orliskutils/logstatement.h"

namespace orlisk::logging {

std::string ExecutionTimeLogger::ShortName(const std::string& function) {
    const auto paren = function.find('(');
    if (paren == std::string::npos) return function;
    std::string name = function.substr(0, paren);
    if (const auto blank = name.rfind(' '); blank != std::string::npos) name.erase(0, blank + 1);
    if (!name.empty() && (name.front() == '*' || name.front() == '&')) name.erase(0, 1);
    return name;
}

ExecutionTimeLogger::ExecutionTimeLogger(const char* function, const char* file, int line,
                                         int level, const LogChannel& channel,
                                         std::optional<std::string> extra)
    : function_(function),
      file_(file),
      line_(line),
      level_(level),
      channel_(channel),
      name_(ShortName(function) + (extra ? ":" + *extra : std::string())),
      exceptionsAtStart_(std::uncaught_exceptions()),
      start_(std::chrono::steady_clock::now()) {
    LogStatement entry(channel_, level_, line_, file_, function_);
    if (entry) {
        entry << "---> " << name_ << " ";
        entry.Done();
    }
}

ExecutionTimeLogger::~ExecutionTimeLogger() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
    try {
        {
            LogStatement exit(channel_, level_, line_, file_, function_);
            if (exit) {
                exit << "<--- " << name_ << " took " << elapsed << "ms to complete";
                exit.Done();
            }
        }
        if (std::uncaught_exceptions() > exceptionsAtStart_) {
            ORLISK_LOG(channel_, sev::error) << "Unknown error in " << name_;
        }
    } catch (...) {
        // Logging must not turn an unwinding scope into a terminate.
    }
}

}  // namespace orlisk::logging
