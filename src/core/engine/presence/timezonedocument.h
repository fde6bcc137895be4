#pragma once

#include <memory>
#include <vector>

#include "engine/presence/timezone.h"

namespace mdl::timezone {

// The server's list of time zones, in document order.
struct TimeZoneDocument {
    std::vector<std::shared_ptr<TimeZone>> timeZones;
};

}  // namespace mdl::timezone
