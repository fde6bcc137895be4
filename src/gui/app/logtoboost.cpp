/*
 * Forwards the toolkit's log messages to the program's log, mapping each level to a severity.
 */
#include "app/logtoboost.h"

#include "orliskutils/logstatement.h"

namespace {
orlisk::LogChannel channel(L"wxlog");

int Severity(wxLogLevel level) {
    // wxLogLevel values grow as messages get milder (error 1, warning 2, info 5), so the tests run
    // from worst to mildest.
    if (level <= wxLOG_Error) return orlisk::sev::error;
    if (level == wxLOG_Warning) return orlisk::sev::warning;
    if (level <= wxLOG_Info) return orlisk::sev::info;
    return orlisk::sev::debug;
}
}  // namespace

void LogToBoost::DoLogTextAtLevel(wxLogLevel level, const wxString& message) {
    ORLISK_LOG(channel, Severity(level)) << message.ToStdWstring();
}
