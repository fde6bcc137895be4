#include "engine/media/gipstrace.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_gipsTraceChannel(L"voiceengine");

struct LevelName {
    int bits;
    const char* name;
};

// In the order the names are listed; kTraceDefault stands for any of the module-call bits.
constexpr LevelName kLevelNames[] = {
    {voe::kTraceCritical, "kTraceCritical"}, {voe::kTraceError, "kTraceError"},
    {voe::kTraceWarning, "kTraceWarning"},   {voe::kTraceDebug, "kTraceDebug"},
    {voe::kTraceInfo, "kTraceInfo"},         {voe::kTraceStateInfo, "kTraceStateInfo"},
    {voe::kTraceApiCall, "kTraceApiCall"},   {0x00e0, "kTraceDefault"},
    {voe::kTraceMemory, "kTraceMemory"},     {voe::kTraceTimer, "kTraceTimer"},
    {voe::kTraceStream, "kTraceStream"},     {voe::kTraceTerseInfo, "kTraceTerseInfo"},
};

int SeverityOf(int level) {
    if ((level & voe::kTraceCritical) != 0) return orlisk::sev::fatal;
    if ((level & voe::kTraceError) != 0) return orlisk::sev::error;
    if ((level & voe::kTraceWarning) != 0) return orlisk::sev::warning;
    if ((level & voe::kTraceDebug) != 0) return orlisk::sev::debug;
    if ((level & voe::kTraceInfo) != 0) return orlisk::sev::info;
    return orlisk::sev::trace;
}

}  // namespace

bool GipsTrace::Format(int level, const char* message, int length, Record& record) {
    if ((level & voe::kTraceApiCall) == 0) {
        return false;
    }
    std::string names;
    for (const LevelName& n : kLevelNames) {
        if ((level & n.bits) != 0) {
            names += names.empty() ? "" : ",";
            names += n.name;
        }
    }
    record.severity = SeverityOf(level);
    record.text = "webrtc::TraceLevel=" + std::to_string(level) + " (" + names + "), traceString=" +
                  std::string(message, message != nullptr && length > 0 ? length : 0);
    return true;
}

void GipsTrace::Print(voe::TraceLevel level, const char* message, int length) {
    Record record;
    if (Format(level, message, length, record)) {
        ORLISK_LOG(g_gipsTraceChannel, record.severity) << record.text;
    }
}

}  // namespace mdl
