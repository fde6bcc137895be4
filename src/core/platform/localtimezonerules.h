#pragma once

#include <cstdint>

namespace orlisk {

// The rules of the local time zone in the shape an Exchange availability request carries
// (SerializableTimeZone): all biases in minutes, with UTC = local time + bias.
struct LocalTimeZoneRules {
    // One yearly change of the clock, at local wall-clock time just before the change.
    struct Transition {
        std::int32_t bias = 0;  // added to the zone's bias while this part of the year lasts
        std::int32_t hour = 0;
        std::int32_t minute = 0;
        std::int32_t month = 0;       // 1-12; 0 when the zone has no daylight saving time
        std::int32_t dayOfWeek = 0;   // 0 = Sunday
        std::int32_t occurrence = 0;  // that weekday's 1st..4th in the month; 5 is the last

        bool operator==(const Transition&) const = default;
    };

    std::int32_t bias = 0;     // UTC minus local standard time
    bool daylightNow = false;  // daylight saving time is in effect at this moment
    Transition standard;       // the change back to standard time
    Transition daylight;       // the change to daylight saving time
};

// The rules in force around now for the computer's time zone (the TZ variable when set,
// otherwise /etc/localtime), read afresh on each call. Any thread. A zone the system does not
// name gives UTC without daylight saving time.
LocalTimeZoneRules GetLocalTimeZoneRules();

}  // namespace orlisk
