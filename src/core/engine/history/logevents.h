#pragma once

#include <list>

#include "engine/history/logevent.h"

namespace mdl::eventlog {

// A "calllog" reply: the whole log (complete) or only the events after the id asked for.
struct LogEvents {
    bool complete = false;
    std::list<LogEvent> events;
};

}  // namespace mdl::eventlog
