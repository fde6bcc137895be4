#include "client/priv/logsink.h"

#include <mutex>

namespace varno::priv {

namespace {

std::mutex g_sinkMutex;
LogSink::Sink g_sink;

}  // namespace

void LogSink::Set(Sink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void LogSink::Write(int level, const std::string& text, const char* file, int line,
                    const char* function) {
    Sink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) sink(level, text, file, line, function);
}

}  // namespace varno::priv
