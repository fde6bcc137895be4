#include "platform/timezonemodule.h"

#include "orliskutils/programmodule.h"
#include "platform/itimezonemodule.h"

namespace orlisk {

const ITimeZoneModule* TimeZoneModule() {
    static const ITimeZoneModule* const module = ProgramModule::LoadOrLog<ITimeZoneModule>(
        "Time zones", "libdialcraft-timezones.so", DIALCRAFT_TIMEZONE_MODULE_DIR,
        "dialcraft_timezone_module", ITimeZoneModule::kVersion);
    return module;
}

}  // namespace orlisk
