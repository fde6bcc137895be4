/*
 * Writes one error record for a caught exception, with the position passed in by the guard rather
 * than its own.
 */
#include "orliskutils/catchall.h"

#include "orliskutils/logstatement.h"

namespace orlisk {

namespace {
LogChannel g_engineChannel(L"engine");
}

void LogCaughtException(const std::string& diagnostic, int line, const char* file,
                        const char* function) {
    LogStatement statement(g_engineChannel, sev::error, line, file, function);
    if (!statement) return;
    statement << "A CATCH_ALL exception occurred: " << diagnostic;
    statement.Done();
}

}  // namespace orlisk
