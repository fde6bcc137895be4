#pragma once

#include <functional>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

namespace mdl::timezone {

// The server's time-zone service as the presence schedule needs it. GUI thread.
class ITimeZoneManager {
public:
    using OffsetListener = std::function<void(long status, int offsetMs)>;

    virtual ~ITimeZoneManager() = default;

    // Asks the server for the offset from UTC of zone `tzid` at `whenUtc`. The listener runs
    // once on the GUI thread: 200 and the offset [ms] when the reply was read, 500 for a reply
    // that does not parse, otherwise the HTTP status (0 when none arrived) and 0.
    virtual boost::signals2::connection GetOffsetWhen(const std::wstring& tzid,
                                                      const boost::posix_time::ptime& whenUtc,
                                                      OffsetListener listener) = 0;
};

}  // namespace mdl::timezone
