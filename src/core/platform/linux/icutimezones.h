#pragma once

#include "platform/itimezonemodule.h"

namespace orlisk {

// The time zone module's object: ICU's zones, zone rules, Windows zone names and default locale.
class IcuTimeZones final : public ITimeZoneModule {
public:
    std::string FindTimeZoneKeyName(const std::string& standardName) const override;
    std::string SystemLocaleName() const override;
    std::string LocalTimeZoneId() const override;
    std::optional<long> TimeZoneOffsetAt(const std::string& tzid, std::time_t when) const override;
    LocalTimeZoneRules LocalRules() const override;
};

}  // namespace orlisk
