#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

namespace mdl::timezone {

class ITimeZone;

// The server's time zones for scheduled presence: the list, fetched while the account runs, and
// a zone's offset at a given moment. Offsets are the server's numbers (milliseconds east of
// UTC), passed on unchanged. GUI thread.
class ITimeZoneManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using TimeZones = std::vector<std::shared_ptr<ITimeZone>>;
    // HTTP status (200 once read, 500 for a 200 that does not read, 0 when no answer came) and
    // the offset (0 unless read).
    using OffsetSlot = std::function<void(long status, long offset)>;

    virtual ~ITimeZoneManager() = default;

    // True while running when the last list answer was a success.
    virtual bool HasTimeZones() const = 0;
    // `slot` runs after every list answer that arrives while the manager runs, failed ones
    // included.
    virtual Connection ConnectTimeZonesUpdated(std::function<void()> slot) = 0;
    // The zones of the last list answer in ascending order of id; kept over a stop.
    virtual TimeZones GetTimeZones() const = 0;
    // Asks the server for the offset of zone `tzid` at `whenUtc`; `slot` hears it once, on a
    // later turn of the loop, while the connection lives.
    virtual Connection GetOffsetWhen(const boost::posix_time::ptime& whenUtc,
                                     const std::wstring& tzid, OffsetSlot slot) = 0;
};

}  // namespace mdl::timezone
