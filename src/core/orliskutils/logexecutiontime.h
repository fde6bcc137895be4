#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace orlisk {
class LogChannel;
}

namespace orlisk::logging {

// Times a scope: logs "---> <name> " when made and "<--- <name> took <n>ms to complete" when
// the scope ends, both with the scope's function, file and line as their source; a scope left
// by an exception also logs "Unknown error in <name>" as an error and lets the exception go on.
// <name> is the function's qualified name cut out of its full signature, plus ":" and `extra`
// when given. Made on the stack by ORLISK_LOG_EXECUTION_TIME; any thread.
class ExecutionTimeLogger {
public:
    ExecutionTimeLogger(const char* function, const char* file, int line, int level,
                        const LogChannel& channel, std::optional<std::string> extra = {});
    ~ExecutionTimeLogger();
    ExecutionTimeLogger(const ExecutionTimeLogger&) = delete;
    ExecutionTimeLogger& operator=(const ExecutionTimeLogger&) = delete;

    // "void __cdecl A::B(int)" gives "A::B"; a signature without "(" is taken whole.
    static std::string ShortName(const std::string& function);

private:
    const char* function_;
    const char* file_;
    int line_;
    int level_;
    const LogChannel& channel_;
    std::string name_;
    int exceptionsAtStart_;
    // Monotonic, so a change of the wall clock never shows as a negative duration.
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orlisk::logging

// Times the rest of the enclosing scope on `channel` at `level`.
#define ORLISK_LOG_EXECUTION_TIME(channel, level)                                              \
    ::orlisk::logging::ExecutionTimeLogger orliskExecutionTime_(__PRETTY_FUNCTION__, __FILE__, \
                                                                __LINE__, (level), (channel))
