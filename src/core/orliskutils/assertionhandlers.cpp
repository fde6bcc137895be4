// With BOOST_ENABLE_ASSERT_HANDLER (set for every user of this library), a failed BOOST_ASSERT
// anywhere in the program, ours or a boost library's header code, calls these.

#include <cstdlib>

#include <boost/assert.hpp>

#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"

namespace {

orlisk::LogChannel g_engineChannel(L"engine");

[[noreturn]] void LogAndAbort(const char* expr, const char* function, const char* file, long line) {
    try {
        orlisk::LogStatement statement(g_engineChannel, orlisk::sev::error, static_cast<int>(line),
                                       file, function);
        if (statement) {
            statement << "An assertion failed: " << expr;
            statement.Done();
        }
        orlisk::Logging::Instance()->FlushLogFiles();
    } catch (...) {
        // The process ends below whatever went wrong while reporting.
    }
    std::abort();
}

}  // namespace

namespace boost {

void assertion_failed(const char* expr, const char* function, const char* file, long line) {
    LogAndAbort(expr, function, file, line);
}

// The explanatory message is for the reader of the source; the log line shows the expression.
void assertion_failed_msg(const char* expr, const char*, const char* function, const char* file,
                          long line) {
    LogAndAbort(expr, function, file, line);
}

}  // namespace boost
