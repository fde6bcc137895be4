/*
 * Passes on the time zone module's local rules, or default all-zero ones (UTC) without a module.
 */
#include "platform/localtimezonerules.h"

#include "platform/itimezonemodule.h"
#include "platform/timezonemodule.h"

namespace orlisk {

LocalTimeZoneRules GetLocalTimeZoneRules() {
    const ITimeZoneModule* zones = TimeZoneModule();
    return zones ? zones->LocalRules() : LocalTimeZoneRules{};
}

}  // namespace orlisk
