#pragma once

#include <list>
#include <memory>

#include "engine/presence/itimezonemanager.h"

namespace mdl::timezone {

// Answers time-zone offsets from the computer's own zone database (ICU) instead of a server:
// an IANA zone id gives 200 and its offset from UTC (daylight saving included) at the time
// asked; an id the database does not know gives 404. Each answer comes on a later turn of the
// loop, never inside the caller's call; dropping the connection drops it. GUI thread.
class ZoneDatabaseTimeZoneManager final : public ITimeZoneManager {
public:
    ZoneDatabaseTimeZoneManager();
    ~ZoneDatabaseTimeZoneManager() override;
    ZoneDatabaseTimeZoneManager(const ZoneDatabaseTimeZoneManager&) = delete;
    ZoneDatabaseTimeZoneManager& operator=(const ZoneDatabaseTimeZoneManager&) = delete;

    boost::signals2::connection GetOffsetWhen(const std::wstring& tzid,
                                              const boost::posix_time::ptime& whenUtc,
                                              OffsetListener listener) override;

private:
    struct Answer;
    std::list<std::unique_ptr<Answer>> answers_;
};

}  // namespace mdl::timezone
