/*
 * Turns an appointment's start and busy type into the look to show now and the delay until that
 * look can change, with no clock or timer of its own: the caller passes the time in.
 */
#include "contacts/calendarindicator.h"

#include <wx/datetime.h>
#include <boost/algorithm/string/predicate.hpp>

#include "desktop/isodatetime.h"

namespace gui {

std::optional<CalendarIndicator> CalendarIndicator::At(const std::wstring& start,
                                                       const std::wstring& busyType,
                                                       std::chrono::system_clock::time_point now,
                                                       std::chrono::seconds threshold) {
    wxDateTime begins;
    if (!ParseIsoDateTime(start, begins)) return std::nullopt;
    const std::chrono::milliseconds untilStart =
        std::chrono::milliseconds(begins.GetValue().GetValue()) -
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    CalendarIndicator indicator;
    // With a threshold of 15 minutes, a start 40 minutes away shows nothing and asks for a recheck
    // in 25; at exactly 15 minutes it is already soon busy, rechecked in 15.
    if (untilStart > threshold) {
        indicator.recheckAfter = untilStart - threshold;
    } else if (untilStart > std::chrono::milliseconds::zero()) {
        indicator.look = Look::kSoonBusy;
        indicator.recheckAfter = untilStart;
    } else {
        indicator.look = boost::iequals(busyType, L"Free") ? Look::kSoonBusy : Look::kBusy;
    }
    return indicator;
}

}  // namespace gui
