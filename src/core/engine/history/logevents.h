#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/history/logevent.h"

namespace mdl::eventlog {

// A "calllog" reply: the whole log (complete) or only the events after the id asked for. A
// complete reply read against the stored log holds only the events that differ from the stored
// event in the same place; `inPlace` says, place by place, which of its events equal that one.
struct LogEvents {
    bool complete = false;
    std::vector<LogEvent> events;
    // One flag per event of a complete reply; empty for a partial one.
    std::vector<bool> inPlace;
    // The LogEventFingerprint of each event of a complete reply, in order; empty for a partial
    // one.
    std::vector<std::uint64_t> fingerprints;
    // The first of the reply's events with the highest positive numeric id, and that number; empty
    // and 0 when none has one.
    std::wstring latestId;
    std::int32_t latestIdNumber = 0;
};

}  // namespace mdl::eventlog
