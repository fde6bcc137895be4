#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/localtimezonerules.h"

namespace orlisk {

// Time zones and the system locale as ICU answers them, in a module of its own
// (libdialcraft-timezones.so, opened by TimeZoneModule the first time a zone or the locale is
// asked for), so that a process that never asks maps none of ICU's time zone library. Text is
// UTF-8. Stateless; any thread.
class ITimeZoneModule {
public:
    // The version of this interface; the module's entry point answers null to any other.
    static constexpr int kVersion = 1;

    virtual ~ITimeZoneModule() = default;

    // The Windows zone name ICU's zone mapping knows under exactly `standardName`; empty when
    // there is none.
    virtual std::string FindTimeZoneKeyName(const std::string& standardName) const = 0;
    // The default locale as language "-" country; the language alone without a country.
    virtual std::string SystemLocaleName() const = 0;
    // The IANA id of the computer's zone, read afresh; empty when the system's zone is unknown.
    virtual std::string LocalTimeZoneId() const = 0;
    // The offset east of UTC [ms] of the IANA zone `tzid` at `when`; none for an unknown zone.
    virtual std::optional<long> TimeZoneOffsetAt(const std::string& tzid,
                                                 std::time_t when) const = 0;
    // The rules in force around now for the computer's zone, read afresh.
    virtual LocalTimeZoneRules LocalRules() const = 0;
};

}  // namespace orlisk

// The module's entry point: its object, or null when `version` is not kVersion.
extern "C" orlisk::ITimeZoneModule* dialcraft_timezone_module(int version);
