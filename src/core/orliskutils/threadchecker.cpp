/*
 * Ties an object to one thread and, in builds without NDEBUG, ends the process when a check runs
 * on another. The state is one atomic thread id, where the default id means unbound; IsCurrent
 * fills it in and Detach clears it.
 */
#include "orliskutils/threadchecker.h"

#ifndef NDEBUG

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"

namespace orlisk::checked {

namespace {
LogChannel g_threadCheckerChannel(L"engine");
}  // namespace

ThreadChecker::ThreadChecker(Binding binding)
    : thread_(binding == Binding::AtConstruction ? std::this_thread::get_id() : std::thread::id()) {
}

bool ThreadChecker::IsCurrent() const {
    const auto self = std::this_thread::get_id();
    auto bound = thread_.load();
    // If two threads race to bind, one exchange succeeds; the loser gets the winner's id in
    // `bound`, so the comparison below gives it false.
    if (bound == std::thread::id() && thread_.compare_exchange_strong(bound, self)) return true;
    return bound == self;
}

void ThreadChecker::Detach() { thread_.store(std::thread::id()); }

void ThreadChecker::CheckRunOn(const char* function, const char* file, int line) const {
    if (IsCurrent()) return;
    std::ostringstream text;
    text << function << " called on thread " << std::this_thread::get_id()
         << ", but the object lives on thread " << thread_.load();
    // stderr as well: logging may be off, and a crash report needs the reason.
    std::fprintf(stderr, "%s:%d: %s\n", file, line, text.str().c_str());
    try {
        LogStatement statement(g_threadCheckerChannel, sev::fatal, line, file, function);
        if (statement) {
            statement << "wrong thread: " << text.str();
            statement.Done();
        }
        // std::abort runs no destructors, so the log files are flushed first.
        Logging::Instance()->FlushLogFiles();
    } catch (...) {
        // The process ends below whatever went wrong while reporting.
    }
    std::abort();
}

}  // namespace orlisk::checked

#endif
