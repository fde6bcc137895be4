#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace api {

// Whole seconds of a span as the wire carries them, in 64 bits: 32 bits run out in 2038. A
// special span (not a date time) counts as 0.
std::int64_t WholeSeconds(const boost::posix_time::time_duration& span);

// Seconds from 1970-01-01 00:00 to `time`, the time taken as it stands (no zone applied); 0 for a
// time that is not set.
std::int64_t SecondsSinceEpoch(const boost::posix_time::ptime& time);

}  // namespace api
