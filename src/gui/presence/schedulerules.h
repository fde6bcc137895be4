#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include "engine/presence/isotime.h"

namespace mdl::presence {
class Presence;
}

// The future presence dialog's rules over plain values: the form and the event it writes, the
// checks before saving, the rows of a month and their order. Wall-clock times are naive ptimes
// read as the computer's local time (TZ honoured); every conversion uses the offset in force at
// that very date, so that dates beyond a daylight-saving change keep their wall-clock time.
namespace gui::schedule {

using boost::posix_time::ptime;

// A user as the schedule service names them: user@host of `identity` without a scheme
// ("sip:", "sips:", "tel:"), angle brackets or parameters.
std::wstring ScheduleAddress(const std::wstring& identity);

// UTC <-> local wall clock, each at the offset in force at that date.
using mdl::isotime::LocalToUtc;
using mdl::isotime::UtcToLocal;

enum class Repeat { Never, Daily, Weekly, Monthly, Yearly };

// What the editor shows, in the user's wall-clock time (minute precision).
struct Form {
    std::wstring name;
    std::optional<std::wstring> activity;  // the chosen key; none for "Don't change"
    std::optional<std::wstring> role;
    std::optional<std::wstring> note;  // present for "Set note", even when empty
    std::optional<std::wstring> timeZoneId;
    ptime from;
    ptime to;
    Repeat repeat = Repeat::Never;
    unsigned weekdays = 0;                          // mdl::presence::WeekdayBits
    std::optional<boost::gregorian::date> endDate;  // "On date"; none for "Never"

    bool operator==(const Form&) const = default;
};

// The error bar's codes of the checks.
enum class Check {
    Valid = 0,
    NothingChosen = 1,
    EndsInPast = 2,
    ToNotAfterFrom = 3,
    EndNotAfterTo = 4,
    SpansDays = 6,
    SpansWeeks = 7,
    Overlaps = 8,
};

// The checks before a save, first failure first. `editing` is true for an event that exists
// already; `now` is the local wall-clock time.
Check Validate(const Form& form, bool editing, const ptime& now);

// True when weekly occurrences of `spanMinutes` starting on each of `weekdays` would share
// time: an occurrence from a chosen day reaches another chosen day.
bool WeeklyOccurrencesOverlap(unsigned weekdays, long spanMinutes);

// The event the form writes (UTC). The zone goes along only when `zonesKnown`.
std::shared_ptr<mdl::presence::Presence> BuildEvent(const Form& form, bool zonesKnown);

// The form that shows `event`: the wall-clock times of the event's zone when `offsetMs` (the
// zone's offset east of UTC at the event) is known, else of the computer's. Date of the shown
// occurrence, time of the series. Name included.
Form FormFromEvent(const mdl::presence::Presence& event, std::optional<long> offsetMs);

// True when saving `form` would not change what `loaded` shows; the zone counts only when
// `zonesKnown`.
bool IsUnchanged(const Form& form, const Form& loaded, bool zonesKnown);

// One row's part of an event: local wall-clock times within one local day.
struct Segment {
    ptime start;
    ptime end;
};

// The event from `startUtc` to `endUtc` cut at each local midnight by the calendar: one segment
// per local day it touches; none for the day it ends on at exactly midnight.
std::vector<Segment> DaySegments(const ptime& startUtc, const ptime& endUtc);

// The ordering key of a month list's item: a day's separator or an event row.
struct ListKey {
    bool separator = false;
    ptime start;  // the separator's date, or the row's segment
    ptime end;
};

// Days ascending, each day's separator first, then its rows by start and then end.
bool IsBefore(const ListKey& a, const ListKey& b);

// The time column of a row for `segment` of the event from `start` to `end` (local).
struct RowTimes {
    std::wstring start;  // "All day" is returned untranslated
    std::wstring end;
    std::wstring endTime;
};
RowTimes FormatRowTimes(const Segment& segment, const ptime& start, const ptime& end);

}  // namespace gui::schedule
