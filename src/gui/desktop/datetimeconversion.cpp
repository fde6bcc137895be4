#include "gui/desktop/datetimeconversion.h"

#include <wx/datetime.h>

#include <boost/date_time/posix_time/conversion.hpp>

namespace gui {

boost::posix_time::ptime ToPosixTime(const wxDateTime& date) {
    if (!date.IsValid()) return boost::posix_time::not_a_date_time;
    const long long seconds = date.GetValue().GetValue() / 1000;
    return boost::posix_time::from_time_t(static_cast<std::time_t>(seconds));
}

wxDateTime ToWxDateTime(const boost::posix_time::ptime& time) {
    if (time.is_special()) return wxInvalidDateTime;
    const std::tm fields = boost::posix_time::to_tm(time);
    return wxDateTime(fields);
}

}  // namespace gui
