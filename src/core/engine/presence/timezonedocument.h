#pragma once

#include <memory>
#include <vector>

#include "engine/presence/itimezone.h"

namespace mdl::timezone {

// The server's list of time zones, in document order.
struct TimeZoneDocument {
    std::vector<std::shared_ptr<ITimeZone>> timeZones;
};

}  // namespace mdl::timezone
