/*
 * Turns the editor's form into an event and back, checks a form before it is saved, and works out
 * the rows of a month with their order and texts. The functions keep no state between calls. A
 * form holds wall-clock times and an event holds UTC, so FormFromEvent and BuildEvent convert in
 * opposite directions. For the list, DaySegments cuts an event into local days, and such segments
 * are what ListKey orders and FormatRowTimes puts into words.
 */
#include "presence/schedulerules.h"

#include <algorithm>
#include <cwctype>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "engine/presence/presence.h"
#include "engine/presence/recurrence.h"

namespace gui::schedule {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;
using mdl::presence::Frequency;

namespace {

constexpr long kDayMinutes = 24 * 60;
constexpr long kWeekMinutes = 7 * kDayMinutes;

// Whole seconds since 1970 as the validation counts them: -1 outside 1970 .. 2^31 - 2.
long long Seconds(const ptime& local) {
    const ptime utc = LocalToUtc(local);
    if (utc.is_special()) return -1;
    const long long seconds = (utc - pt::from_time_t(0)).total_seconds();
    return seconds < 0 || seconds >= 0x7FFFFFFFLL ? -1 : seconds;
}

// Both ends go through UTC, so this is elapsed time: 12:00 to 12:00 the next day across a one-hour
// spring change gives 1380 minutes, not 1440.
long SpanMinutes(const Form& form) {
    const long long ms = (LocalToUtc(form.to) - LocalToUtc(form.from)).total_milliseconds();
    return static_cast<long>(ms / 1000 / 60);
}

// The end date counts from its first moment: with To at 10:00 on the 5th, the 5th is not after To
// and the 6th is. An end date outside the range of Seconds gives -1 and also counts as not after
// To.
bool EndNotAfterTo(const Form& form) {
    return form.endDate && Seconds(ptime(*form.endDate)) <= Seconds(form.to);
}

Frequency ToFrequency(Repeat repeat) {
    switch (repeat) {
        case Repeat::Daily: return Frequency::Daily;
        case Repeat::Weekly: return Frequency::Weekly;
        case Repeat::Monthly: return Frequency::Monthly;
        case Repeat::Yearly: return Frequency::Yearly;
        default: return Frequency::None;
    }
}

ptime ToWall(const ptime& utc, std::optional<long> offsetMs) {
    if (utc.is_special() || !offsetMs) return UtcToLocal(utc);
    return utc + pt::milliseconds(*offsetMs);
}

ptime Minutes(const ptime& time) {
    if (time.is_special()) return time;
    const pt::time_duration day = time.time_of_day();
    return ptime(time.date(), pt::time_duration(day.hours(), day.minutes(), 0));
}

std::wstring HoursMinutes(const ptime& time) {
    wchar_t text[8];
    const pt::time_duration day = time.time_of_day();
    std::swprintf(text, 8, L"%02i:%02i", static_cast<int>(day.hours()),
                  static_cast<int>(day.minutes()));
    return text;
}

std::wstring IsoDate(const ptime& time) {
    wchar_t text[16];
    const gr::date date = time.date();
    std::swprintf(text, 16, L"%04i-%02i-%02i", static_cast<int>(date.year()),
                  static_cast<int>(date.month()), static_cast<int>(date.day()));
    return text;
}

}  // namespace

// Schemes match in any letter case, and at most one is removed: `Name <SIP:user@host;x=1>` becomes
// `user@host`. Without angle brackets the whole text is taken.
std::wstring ScheduleAddress(const std::wstring& identity) {
    std::wstring address = identity;
    if (const auto open = address.find(L'<'); open != std::wstring::npos) {
        address.erase(0, open + 1);
        address = address.substr(0, address.find(L'>'));
    }
    for (const wchar_t* scheme : {L"sip:", L"sips:", L"tel:"}) {
        const std::wstring prefix(scheme);
        if (address.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), address.begin(), [](wchar_t a, wchar_t b) {
                return a == static_cast<wchar_t>(std::towlower(b));
            })) {
            address.erase(0, prefix.size());
            break;
        }
    }
    return address.substr(0, address.find_first_of(L";?"));
}

bool WeeklyOccurrencesOverlap(unsigned weekdays, long spanMinutes) {
    if (spanMinutes < kDayMinutes) return false;
    // Days touched, rounded up: 1440 minutes give 1 and cannot reach the next day, 1500 give 2 and
    // collide when two neighbouring bits are set. The cap of 7 keeps a day from being compared
    // with itself a week later.
    const long days = std::min<long>((spanMinutes + kDayMinutes - 1) / kDayMinutes, 7);
    for (int day = 0; day < 7; ++day) {
        if (!(weekdays & (1u << day))) continue;
        for (long next = 1; next < days; ++next) {
            if (weekdays & (1u << ((day + next) % 7))) return true;
        }
    }
    return false;
}

Check Validate(const Form& form, bool editing, const ptime& now) {
    if (!form.activity && !form.role && !form.note) return Check::NothingChosen;
    if (editing && form.repeat == Repeat::Never && form.to < now) return Check::EndsInPast;
    // A note alone skips this check. Seconds gives -1 for a To outside its range, which is never
    // greater than From's value and so fails here too.
    if ((form.activity || form.role) && Seconds(form.to) <= Seconds(form.from))
        return Check::ToNotAfterFrom;
    const long span = SpanMinutes(form);
    switch (form.repeat) {
        case Repeat::Daily:
            if (span > kDayMinutes) return Check::SpansDays;
            if (!editing && EndNotAfterTo(form)) return Check::EndNotAfterTo;
            return Check::Valid;
        case Repeat::Weekly:
            if (span > kWeekMinutes) return Check::SpansWeeks;
            if (WeeklyOccurrencesOverlap(form.weekdays, span)) return Check::Overlaps;
            if (EndNotAfterTo(form)) return Check::EndNotAfterTo;
            return Check::Valid;
        default: return Check::Valid;
    }
}

std::shared_ptr<mdl::presence::Presence> BuildEvent(const Form& form, bool zonesKnown) {
    auto event = std::make_shared<mdl::presence::Presence>();
    event->start = LocalToUtc(form.from);
    event->end = LocalToUtc(form.to);
    event->source = mdl::presence::Source::Internal;
    event->name = form.name;
    event->activity = form.activity.value_or(L"");
    event->role = form.role.value_or(L"");
    event->note = form.note;
    if (zonesKnown) event->timeZoneId = form.timeZoneId;
    // A new Presence has to come with a recurrence, since it is written through at once.
    auto& recurrence = *event->recurrence;
    recurrence.frequency = ToFrequency(form.repeat);
    if (form.repeat == Repeat::Weekly && form.weekdays != 0) recurrence.byDay = form.weekdays;
    // The last millisecond of the end date, so that converting `until` back to local time in
    // FormFromEvent yields the same date.
    if (form.repeat != Repeat::Never && form.endDate)
        recurrence.until = LocalToUtc(ptime(*form.endDate, pt::hours(24) - pt::milliseconds(1)));
    return event;
}

Form FormFromEvent(const mdl::presence::Presence& event, std::optional<long> offsetMs) {
    Form form;
    form.name = event.name;
    if (!event.activity.empty()) form.activity = event.activity;
    if (!event.role.empty()) form.role = event.role;
    form.note = event.note;
    form.timeZoneId = event.timeZoneId;
    const bool repeating = event.recurrence->frequency != Frequency::None;
    // The time of day comes from the series and the date from the occurrence shown: an occurrence
    // on the 9th at 11:00 in a series at 10:00 loads as the 9th, 10:00. Without repetition or
    // series times the event's own are used.
    const ptime seriesStart =
        repeating && !event.seriesStart.is_special() ? event.seriesStart : event.start;
    const ptime seriesEnd =
        repeating && !event.seriesEnd.is_special() ? event.seriesEnd : event.end;
    const ptime shownStart = ToWall(event.start, offsetMs);
    const ptime shownEnd = ToWall(event.end, offsetMs);
    form.from = Minutes(ptime(shownStart.date(), ToWall(seriesStart, offsetMs).time_of_day()));
    form.to = Minutes(ptime(shownEnd.date(), ToWall(seriesEnd, offsetMs).time_of_day()));
    switch (event.recurrence->frequency) {
        case Frequency::Daily: form.repeat = Repeat::Daily; break;
        case Frequency::Weekly:
            form.repeat = Repeat::Weekly;
            form.weekdays = event.recurrence->byDay.value_or(0);
            break;
        case Frequency::Monthly: form.repeat = Repeat::Monthly; break;
        case Frequency::Yearly: form.repeat = Repeat::Yearly; break;
        default: break;
    }
    if (repeating && !event.recurrence->until.is_special())
        form.endDate = ToWall(event.recurrence->until, offsetMs).date();
    return form;
}

bool IsUnchanged(const Form& form, const Form& loaded, bool zonesKnown) {
    Form a = form;
    Form b = loaded;
    if (!zonesKnown) {
        a.timeZoneId.reset();
        b.timeZoneId.reset();
    }
    // Fields the chosen repetition does not use are levelled in both copies; a changed repetition
    // itself still makes the forms differ.
    if (a.repeat != Repeat::Weekly) a.weekdays = b.weekdays = 0;
    if (a.repeat == Repeat::Never) a.endDate = b.endDate = std::nullopt;
    return a == b;
}

std::vector<Segment> DaySegments(const ptime& startUtc, const ptime& endUtc) {
    std::vector<Segment> segments;
    if (startUtc.is_special() || endUtc.is_special()) return segments;
    const ptime start = UtcToLocal(startUtc);
    const ptime end = UtcToLocal(endUtc);
    ptime from = start;
    ptime midnight(start.date() + gr::days(1));
    // From the 3rd at 22:00 to the 5th at 01:00 this gives 22:00 to midnight, the whole 4th, and
    // 00:00 to 01:00. The strict comparison avoids an empty last segment when the event ends at
    // midnight.
    while (midnight < end) {
        segments.push_back({from, midnight});
        from = midnight;
        midnight = ptime(midnight.date() + gr::days(1));
    }
    segments.push_back({from, end});
    return segments;
}

bool IsBefore(const ListKey& a, const ListKey& b) {
    if (!a.separator && !b.separator)
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    // Only the day of the month counts once a heading is involved, so both keys must come from the
    // same month.
    return a.start.date().day() < b.start.date().day();
}

RowTimes FormatRowTimes(const Segment& segment, const ptime& start, const ptime& end) {
    const bool wholeDay = segment.start.time_of_day() == pt::time_duration(0, 0, 0) &&
                          segment.end == ptime(segment.start.date() + gr::days(1));
    if (wholeDay) return {L"All day", IsoDate(end), HoursMinutes(end)};
    // The first row of an event that reaches midnight: from the 3rd at 22:00 to the 4th at 02:00
    // it shows 22:00, the date of the 4th and 02:00, while the next row shows 00:00 and 02:00.
    if (segment.start == start && segment.end.date().day() != start.date().day())
        return {HoursMinutes(start), IsoDate(end), HoursMinutes(end)};
    if (segment.start == start) return {HoursMinutes(start), HoursMinutes(end), L""};
    return {HoursMinutes(segment.start), HoursMinutes(segment.end), L""};
}

}  // namespace gui::schedule
