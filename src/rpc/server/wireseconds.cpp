#include "rpc/server/wireseconds.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace api {

std::int64_t WholeSeconds(const boost::posix_time::time_duration& span) {
    if (span.is_special()) return 0;
    return span.total_microseconds() / 1000000;
}

std::int64_t SecondsSinceEpoch(const boost::posix_time::ptime& time) {
    if (time.is_special()) return 0;
    return WholeSeconds(time - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)));
}

}  // namespace api
