#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "engine/presence/presenceinstance.h"
#include "engine/presence/recurrence.h"

namespace mdl::presence {

enum class Source { Internal = 0, Calendar = 1 };

// One future presence of the schedule, or one calendar event the server synchronised. A value:
// a copy shares the recurrence and the instances with its original. Times are UTC and
// not-a-date-time when not set.
class Presence {
public:
    Presence() = default;
    Presence(const Presence&) = default;
    Presence& operator=(const Presence&) = default;
    virtual ~Presence() = default;

    // One presence per instance, in instance order.
    std::vector<std::shared_ptr<Presence>> GetInstancePresences() const;
    // A copy standing for one occurrence: the series times move to seriesStart/seriesEnd.
    std::shared_ptr<Presence> MakeInstancePresence(const PresenceInstance& instance) const;

    std::wstring id;
    std::wstring name;
    std::optional<std::wstring> instanceId;
    std::optional<int> priority;
    std::optional<bool> modifiable;
    std::optional<bool> deleted;
    Source source = Source::Internal;
    std::wstring activity;
    std::wstring role;
    std::optional<std::wstring> note;
    boost::posix_time::ptime start;
    boost::posix_time::ptime end;
    std::optional<std::wstring> timeZoneId;
    boost::posix_time::ptime seriesStart;
    boost::posix_time::ptime seriesEnd;
    std::shared_ptr<Recurrence> recurrence = std::make_shared<Recurrence>();
    std::optional<std::wstring> calendarBusyType;
    std::optional<bool> calendarPrivateEvent;
    std::vector<std::shared_ptr<PresenceInstance>> instances;
};

}  // namespace mdl::presence
