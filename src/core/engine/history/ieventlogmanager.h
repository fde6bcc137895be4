#pragma once

#include <functional>
#include <list>

#include <boost/signals2/connection.hpp>

#include "engine/history/logevent.h"

namespace mdl {

// The account's call event log, downloaded from the provisioned history address when asked.
// Updates run one at a time in the order asked. Events-removed comes before events-added when a
// reply brings both, and neither is raised empty. GUI thread.
class IEventLogManager {
public:
    enum UpdateType { GET_ALL = 0, GET_AFTER = 1, MARK_READ = 2, REMOVE = 3 };
    using EventsSlot = std::function<void(std::list<LogEvent>)>;

    virtual ~IEventLogManager() = default;

    virtual boost::signals2::connection ConnectEventsAdded(EventsSlot slot) = 0;
    virtual boost::signals2::connection ConnectEventsRemoved(EventsSlot slot) = 0;
    virtual int GetEventCount() = 0;
    virtual std::list<LogEvent> GetEvents() = 0;
    // False when the service is stopped; true while other updates wait, the update then waits
    // its turn; otherwise whether it was sent.
    virtual bool Update(UpdateType type) = 0;
};

}  // namespace mdl
