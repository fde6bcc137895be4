#pragma once

#include <list>
#include <memory>
#include <optional>

#include <boost/date_time/posix_time/ptime.hpp>

#include "engine/presence/presence.h"

namespace mdl::presence {

enum class CalendarSyncStatus { Successful = 0, Failed = 1, NotEnabled = 2, CachedEventsOnly = 3 };

// A user's presence schedule as one server reply holds it. Handed around by shared pointer;
// lives on the GUI thread.
class PresenceDocument {
public:
    virtual ~PresenceDocument() = default;

    // The presences with every repeating one replaced by its instances. The order carries no
    // meaning.
    std::list<std::shared_ptr<Presence>> GetPresences() const;

    std::optional<CalendarSyncStatus> calendarSyncStatus;
    boost::posix_time::ptime calendarSyncEndDate;
    boost::posix_time::ptime externalSyncEndDate;
    std::list<std::shared_ptr<Presence>> presences;  // in document order
};

}  // namespace mdl::presence
