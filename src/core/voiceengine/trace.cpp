#include "voiceengine/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "voiceengine/itracecallback.h"

namespace voe::trace {
namespace {

std::atomic<ITraceCallback*> g_callback{nullptr};
std::atomic<unsigned int> g_filter{kTraceDefault};
std::mutex g_fileMutex;
std::FILE* g_file = nullptr;
std::atomic<bool> g_haveFile{false};

}  // namespace

void SetCallback(ITraceCallback* callback) { g_callback = callback; }

void SetFilter(unsigned int filter) { g_filter = filter; }

int SetFile(const char* fileNameUtf8, bool addFileCounter) {
    std::lock_guard lock(g_fileMutex);
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_haveFile = false;
    if (fileNameUtf8 == nullptr || *fileNameUtf8 == '\0') {
        return 0;
    }
    std::string name = fileNameUtf8;
    if (addFileCounter) {
        static std::atomic<int> counter{0};
        name += "_" + std::to_string(++counter);
    }
    g_file = std::fopen(name.c_str(), "a");
    g_haveFile = g_file != nullptr;
    return g_file != nullptr ? 0 : -1;
}

void Print(TraceLevel level, const char* format, ...) {
    ITraceCallback* callback = g_callback.load(std::memory_order_acquire);
    const bool file = g_haveFile.load(std::memory_order_relaxed);
    if ((callback == nullptr && !file) || (g_filter.load() & level) == 0) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    if (length >= static_cast<int>(sizeof(line))) {
        length = sizeof(line) - 1;
    }
    if (callback != nullptr) {
        callback->Print(level, line, length);
    }
    if (file) {
        std::lock_guard lock(g_fileMutex);
        if (g_file != nullptr) {
            std::fprintf(g_file, "%.*s\n", length, line);
        }
    }
}

}  // namespace voe::trace
