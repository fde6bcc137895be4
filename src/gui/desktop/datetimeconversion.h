#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

class wxDateTime;

namespace gui {

// The instant of a wx date-time in whole seconds (milliseconds dropped); the invalid date-time
// gives not-a-date-time.
boost::posix_time::ptime ToPosixTime(const wxDateTime& date);
// A wx date-time with the time's calendar fields taken as local time (not the inverse of
// ToPosixTime, which reads the UTC instant); the special values give the invalid date-time.
wxDateTime ToWxDateTime(const boost::posix_time::ptime& time);

}  // namespace gui
