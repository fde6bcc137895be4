#pragma once

#include <functional>
#include <string>

namespace varno::priv {

// The client library's one process-wide log sink: level (0 errors, 4 progress), text, source
// file, line and function. Without a sink the library's messages are discarded. Any thread.
class LogSink {
public:
    using Sink = std::function<void(int level, const std::string& text, const char* file, int line,
                                    const char* function)>;

    static void Set(Sink sink);
    static void Write(int level, const std::string& text, const char* file, int line,
                      const char* function);

    static constexpr int kError = 0;
    static constexpr int kProgress = 4;
};

}  // namespace varno::priv

#define VARNO_LOG(level, text) \
    ::varno::priv::LogSink::Write((level), (text), __FILE__, __LINE__, __PRETTY_FUNCTION__)
