#pragma once

#include <optional>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

namespace mdl::presence {

// One occurrence of a repeating presence, as the server expanded it. Times are UTC.
struct PresenceInstance {
    std::wstring instanceId;
    boost::posix_time::ptime start;
    boost::posix_time::ptime end;
    std::optional<bool> deleted;
};

}  // namespace mdl::presence
