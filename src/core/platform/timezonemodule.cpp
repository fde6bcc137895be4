#include "platform/timezonemodule.h"

#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/programmodule.h"
#include "platform/itimezonemodule.h"

namespace orlisk {

namespace {

LogChannel g_channel(L"platform");

const ITimeZoneModule* LoadOnce() {
    std::string error;
    const ITimeZoneModule* module = ProgramModule::Load<ITimeZoneModule>(
        ProgramModule::Candidates("libdialcraft-timezones.so", DIALCRAFT_TIMEZONE_MODULE_DIR),
        "dialcraft_timezone_module", error, ITimeZoneModule::kVersion);
    if (module == nullptr) ORLISK_LOG(g_channel, sev::error) << "Time zones unavailable: " << error;
    return module;
}

}  // namespace

const ITimeZoneModule* TimeZoneModule() {
    static const ITimeZoneModule* const module = LoadOnce();
    return module;
}

}  // namespace orlisk
