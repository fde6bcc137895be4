/*
 * Checks the rules behind the future presence dialog without opening a window: times between the
 * local zone and UTC, the way from a form to an event and back, the checks before saving, and the
 * rows, order and address on display. The tests of ScheduleRulesTest run once per zone, with the
 * zone put into TZ by SetUp, and work out their expected UTC values from it. The plain tests
 * compare wall-clock times or weekday masks and need no zone. Times are written as text throughout
 * and carry no zone themselves, so whether one is local or UTC depends on where it is used.
 */
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/presence/presence.h"
#include "engine/presence/recurrence.h"
#include "presence/schedulerules.h"
#include "support/scopedenv.h"

namespace {

namespace pt = boost::posix_time;
using namespace gui::schedule;
using mdl::presence::Frequency;

// The text has no zone and the result has none either. The caller passes it to LocalToUtc or
// UtcToLocal when it needs the other reading.
ptime At(const char* text) { return pt::time_from_string(text); }

// Runs the test body once per zone: one with European summer time, one southern with the
// seasons the other way round.
class ScheduleRulesTest : public ::testing::TestWithParam<const char*> {
protected:
    // The C library keeps the zone it has read, so changing TZ takes effect for certain only after
    // tzset().
    void SetUp() override {
        env.Set("TZ", GetParam());
        tzset();
    }
    void TearDown() override { tzset(); }
    bool Stockholm() const { return std::string(GetParam()) == "Europe/Stockholm"; }

    testsupport::ScopedEnv env;
};

INSTANTIATE_TEST_SUITE_P(Zones, ScheduleRulesTest,
                         ::testing::Values("Europe/Stockholm", "Australia/Sydney"),
                         [](const auto& info) {
                             // A test's name may hold only letters, digits and underscores, so the
                             // part up to the slash is cut off: 7 characters for "Europe/" and 10
                             // for "Australia/". A zone from a third region needs its own length
                             // here.
                             return std::string(info.param).substr(info.param[0] == 'E' ? 7 : 10);
                         });

// The smallest form that can be turned into an event: a name, an activity and two local times.
// What is not set here keeps the defaults of Form, which the tests then change one by one.
Form ActivityForm(const char* from, const char* to) {
    Form form;
    form.name = L"Trip";
    form.activity = L"away";
    form.from = At(from);
    form.to = At(to);
    return form;
}

TEST_P(ScheduleRulesTest, EachDateIsConvertedWithTheOffsetInForceOnIt) {
    struct Case {
        const char* local;
        const char* utc;
    };
    // Both sides of each zone's change in spring 2027 (Stockholm forward on 28 March, Sydney
    // back on 4 April), whatever the offset of the day the test runs.
    const std::vector<Case> cases =
        Stockholm() ? std::vector<Case>{{"2027-03-26 09:00:00", "2027-03-26 08:00:00"},
                                        {"2027-04-02 10:00:00", "2027-04-02 08:00:00"},
                                        {"2027-10-31 12:00:00", "2027-10-31 11:00:00"}}
                    : std::vector<Case>{{"2027-04-02 09:00:00", "2027-04-01 22:00:00"},
                                        {"2027-04-06 09:00:00", "2027-04-05 23:00:00"},
                                        {"2027-10-04 12:00:00", "2027-10-04 01:00:00"}};
    // Both directions are checked, which works because no time lies in an hour that is skipped or
    // repeated. In Stockholm 10:00 on 2 April is 08:00Z at +2, while 09:00 on 26 March is 08:00Z
    // at +1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(LocalToUtc(At(c.local)), At(c.utc));
        EXPECT_EQ(UtcToLocal(At(c.utc)), At(c.local));
    }

    // The start and the end lie on different sides of the change. Using the start's offset for
    // both would put the end an hour off.
    Form form = Stockholm() ? ActivityForm("2027-03-26 09:00:00", "2027-04-02 10:00:00")
                            : ActivityForm("2027-04-02 09:00:00", "2027-04-06 09:00:00");
    form.repeat = Repeat::Monthly;
    form.endDate = boost::gregorian::date(2027, 4, 30);
    const auto event = BuildEvent(form, true);
    EXPECT_EQ(event->start, At(cases[0].utc));
    EXPECT_EQ(event->end, At(cases[1].utc));
    // The repeat ends at the last millisecond of the local day, on that day's offset.
    EXPECT_EQ(event->recurrence->until,
              Stockholm() ? At("2027-04-30 21:59:59.999") : At("2027-04-30 13:59:59.999"));
    // The way back has to give the same form, so the end date is recovered as 30 April from a
    // moment that reads 21:59:59.999 or 13:59:59.999 in UTC.
    EXPECT_EQ(FormFromEvent(*event, std::nullopt), form);
}

TEST_P(ScheduleRulesTest, TheFormWritesTheEventItShows) {
    struct Case {
        const char* what;
        Repeat repeat;
        unsigned weekdays;
        bool note;
        bool endDate;
        Frequency frequency;
        std::optional<unsigned> byDay;
    };
    // Weekdays are bits with Sunday as 1, so 2 | 32 is Monday and Friday. A weekly event without
    // days writes no byDay at all, not a mask of 0.
    const Case cases[] = {
        {"single", Repeat::Never, 0, false, false, Frequency::None, std::nullopt},
        {"daily with end", Repeat::Daily, 0, true, true, Frequency::Daily, std::nullopt},
        {"weekly Monday Friday", Repeat::Weekly, 2 | 32, false, true, Frequency::Weekly, 2 | 32},
        {"weekly without days", Repeat::Weekly, 0, false, false, Frequency::Weekly, std::nullopt},
        {"yearly", Repeat::Yearly, 0, true, false, Frequency::Yearly, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Form form = ActivityForm("2027-05-03 08:00:00", "2027-05-03 10:30:00");
        form.role = L"office";
        form.timeZoneId = L"Europe/Stockholm";
        form.repeat = c.repeat;
        form.weekdays = c.weekdays;
        // An empty note is still a note: the optional holds a value, and the event has to keep it
        // apart from having none.
        if (c.note) form.note = L"";
        // 61 days after 31 March is 31 May 2027.
        if (c.endDate)
            form.endDate = boost::gregorian::date(2027, 3, 31) + boost::gregorian::days(61);
        const auto event = BuildEvent(form, true);
        EXPECT_EQ(event->source, mdl::presence::Source::Internal);
        EXPECT_EQ(event->recurrence->frequency, c.frequency);
        EXPECT_EQ(event->recurrence->byDay, c.byDay);
        // An event without an end has a special value, not a far date, as its until.
        EXPECT_EQ(event->recurrence->until.is_special(), !c.endDate);
        // A form limits a repeat by a date only, so the number of occurrences stays unset.
        EXPECT_FALSE(event->recurrence->count);
        EXPECT_EQ(event->note.has_value(), c.note);
        EXPECT_EQ(event->timeZoneId, std::optional<std::wstring>(L"Europe/Stockholm"));
        // The flag decides whether the zone is written. With false the event goes out without one,
        // even though the form names it.
        EXPECT_FALSE(BuildEvent(form, false)->timeZoneId);
        // What was written and read back has to count as unchanged, or the dialog would ask about
        // changes when none were made.
        EXPECT_TRUE(IsUnchanged(FormFromEvent(*event, std::nullopt), form, true));

        Form changed = form;
        changed.to += pt::minutes(1);
        EXPECT_FALSE(IsUnchanged(changed, form, true));
    }
    // A repeat end left in a form whose repeat is "Never" writes and changes nothing.
    Form single = ActivityForm("2027-05-03 08:00:00", "2027-05-03 10:30:00");
    // The dialog can leave a date behind when the repeat is set back, so both the writing and the
    // comparison have to ignore it.
    Form stale = single;
    stale.endDate = boost::gregorian::date(2027, 6, 1);
    EXPECT_TRUE(BuildEvent(stale, true)->recurrence->until.is_special());
    EXPECT_TRUE(IsUnchanged(stale, single, true));
}

TEST_P(ScheduleRulesTest, AZonedEventShowsTheWallClockOfItsZone) {
    // 09:00 to 17:30 in New York on 10 May 2027 (UTC-4), whichever zone the computer is in.
    mdl::presence::Presence event;
    event.start = At("2027-05-10 13:00:00");
    event.end = At("2027-05-10 21:30:00");
    event.timeZoneId = L"America/New_York";
    // The offset is in milliseconds: -4 hours is -14,400,000. 13:00Z then reads 09:00 and 21:30Z
    // reads 17:30.
    const Form form = FormFromEvent(event, -4 * 3'600'000L);
    EXPECT_EQ(form.from, At("2027-05-10 09:00:00"));
    EXPECT_EQ(form.to, At("2027-05-10 17:30:00"));
    EXPECT_EQ(form.timeZoneId, std::optional<std::wstring>(L"America/New_York"));
    // Without the zone's offset the computer's wall clock shows.
    EXPECT_EQ(FormFromEvent(event, std::nullopt).from, UtcToLocal(event.start));
}

TEST_P(ScheduleRulesTest, ARepeatedOccurrenceShowsItsDateWithTheSeriesTime) {
    mdl::presence::Presence event;
    event.recurrence->frequency = Frequency::Weekly;
    // In Stockholm the series starts at 11:00Z and the occurrence of 29 March at 10:00Z, as summer
    // time begins on the 28th. Putting the series' UTC time on the later date would show 13:00. In
    // Sydney both are at 01:00Z.
    event.seriesStart = LocalToUtc(At("2027-03-01 12:00:00"));
    event.seriesEnd = LocalToUtc(At("2027-03-01 13:00:00"));
    event.start = LocalToUtc(At("2027-03-29 12:00:00"));
    event.end = LocalToUtc(At("2027-03-29 13:00:00"));
    const Form form = FormFromEvent(event, std::nullopt);
    EXPECT_EQ(form.from, At("2027-03-29 12:00:00"));
    EXPECT_EQ(form.to, At("2027-03-29 13:00:00"));
    EXPECT_FALSE(form.endDate);
}

TEST_P(ScheduleRulesTest, TheChecksBeforeSaving) {
    // The current time is passed in, so the cases about the past do not depend on the day the test
    // runs. This is a Monday, which makes 4 May the Tuesday used below.
    const ptime now = At("2027-05-03 12:00:00");
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        bool activity;
        bool note;
        Repeat repeat;
        unsigned weekdays;
        const char* endDate;  // "" for "Never"
        bool editing;
        Check expected;
    };
    constexpr unsigned mo = 2, tu = 4, we = 8, sa = 64, su = 1;
    // Limits come in pairs on either side: a daily event may last 1440 minutes and a weekly one
    // 10080, but not a minute more. Editing matters twice. A past event is refused only when it
    // exists already and does not repeat, and a daily event may end on its own day only when it
    // exists already. Monthly repeats are not checked for length or end date, and a note alone may
    // even end before it starts.
    const Case cases[] = {
        {"nothing chosen", "2027-05-04 08:00:00", "2027-05-04 09:00:00", false, false,
         Repeat::Never, 0, "", false, Check::NothingChosen},
        {"new event in the past", "2027-05-01 08:00:00", "2027-05-01 09:00:00", true, false,
         Repeat::Never, 0, "", false, Check::Valid},
        {"existing event in the past", "2027-05-01 08:00:00", "2027-05-01 09:00:00", true, false,
         Repeat::Never, 0, "", true, Check::EndsInPast},
        {"existing repeating in the past", "2027-05-01 08:00:00", "2027-05-01 09:00:00", true,
         false, Repeat::Monthly, 0, "", true, Check::Valid},
        {"to before from", "2027-05-04 09:00:00", "2027-05-04 08:00:00", true, false, Repeat::Never,
         0, "", false, Check::ToNotAfterFrom},
        {"to equal to from", "2027-05-04 09:00:00", "2027-05-04 09:00:00", true, false,
         Repeat::Never, 0, "", false, Check::ToNotAfterFrom},
        {"a note alone may end first", "2027-05-04 09:00:00", "2027-05-04 08:00:00", false, true,
         Repeat::Never, 0, "", false, Check::Valid},
        {"daily of 1440 minutes", "2027-05-04 08:00:00", "2027-05-05 08:00:00", true, false,
         Repeat::Daily, 0, "", false, Check::Valid},
        {"daily of 1441 minutes", "2027-05-04 08:00:00", "2027-05-05 08:01:00", true, false,
         Repeat::Daily, 0, "", false, Check::SpansDays},
        {"new daily ending on its day", "2027-05-04 08:00:00", "2027-05-04 09:00:00", true, false,
         Repeat::Daily, 0, "2027-05-04", false, Check::EndNotAfterTo},
        {"existing daily ending on its day", "2027-05-04 08:00:00", "2027-05-04 09:00:00", true,
         false, Repeat::Daily, 0, "2027-05-04", true, Check::Valid},
        {"existing weekly ending on its day", "2027-05-04 08:00:00", "2027-05-04 09:00:00", true,
         false, Repeat::Weekly, tu, "2027-05-04", true, Check::EndNotAfterTo},
        {"weekly ending a day later", "2027-05-04 08:00:00", "2027-05-04 09:00:00", true, false,
         Repeat::Weekly, tu, "2027-05-05", false, Check::Valid},
        {"weekly of 10080 minutes", "2027-05-04 08:00:00", "2027-05-11 08:00:00", true, false,
         Repeat::Weekly, 0, "", false, Check::Valid},
        {"weekly of 10081 minutes", "2027-05-04 08:00:00", "2027-05-11 08:01:00", true, false,
         Repeat::Weekly, 0, "", false, Check::SpansWeeks},
        {"Monday and Wednesday over 25 hours", "2027-05-03 08:00:00", "2027-05-04 09:00:00", true,
         false, Repeat::Weekly, mo | we, "", false, Check::Valid},
        {"Monday and Tuesday over 25 hours", "2027-05-03 08:00:00", "2027-05-04 09:00:00", true,
         false, Repeat::Weekly, mo | tu, "", false, Check::Overlaps},
        {"Saturday and Sunday over 25 hours", "2027-05-08 08:00:00", "2027-05-09 09:00:00", true,
         false, Repeat::Weekly, sa | su, "", false, Check::Overlaps},
        {"monthly over six weeks", "2027-05-04 08:00:00", "2027-06-15 08:00:00", true, false,
         Repeat::Monthly, 0, "2027-05-01", false, Check::Valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Form form;
        if (c.activity) form.activity = L"away";
        if (c.note) form.note = L"Back soon";
        form.from = At(c.from);
        form.to = At(c.to);
        form.repeat = c.repeat;
        form.weekdays = c.weekdays;
        if (*c.endDate) form.endDate = boost::gregorian::from_simple_string(c.endDate);
        // Only one result comes back, so each case is built to break a single rule. A case that
        // broke two would depend on the order of the checks.
        EXPECT_EQ(Validate(form, c.editing, now), c.expected);
    }
}

TEST(ScheduleWeekdays, AnOccurrenceOverlapsWhenItReachesAnotherChosenDay) {
    constexpr unsigned su = 1, mo = 2, tu = 4, we = 8, th = 16, fr = 32, sa = 64;
    struct Case {
        unsigned days;
        long minutes;
        bool overlaps;
    };
    // The limit is the shortest gap between chosen days, counted round the end of the week, and an
    // occurrence that just fills it does not overlap. Friday and Monday are 3 days apart, so 4320
    // minutes fit and 4321 do not. Sunday and Thursday are 4 days apart one way and 3 the other,
    // so 5000 is too long. A single day has the whole week, 10080 minutes.
    const Case cases[] = {
        {mo | tu, 1439, false}, {mo | tu, 1440, false},      {mo | tu, 1441, true},
        {mo | we, 1500, false}, {mo | we, 2881, true},       {mo, 10080, false},
        {sa | su, 1500, true},  {fr | mo, 4320, false},      {fr | mo, 4321, true},
        {su | th, 5000, true},  {mo | tu | we, 1440, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.days << " " << c.minutes);
        EXPECT_EQ(WeeklyOccurrencesOverlap(c.days, c.minutes), c.overlaps);
    }
}

TEST_P(ScheduleRulesTest, AnEventGivesOneRowPerLocalDayCutAtTheCalendarsMidnight) {
    struct Case {
        std::string what;
        std::string start;
        std::string end;
        std::vector<std::pair<std::string, std::string>> segments;
    };
    // An event that ends at midnight gives no empty row for the day it ends on. A cut segment ends
    // at the same midnight at which the next one starts.
    std::vector<Case> cases = {
        {"within a day",
         "2027-05-03 10:00:00",
         "2027-05-03 11:00:00",
         {{"2027-05-03 10:00:00", "2027-05-03 11:00:00"}}},
        {"over two nights",
         "2027-05-03 10:00:00",
         "2027-05-05 15:00:00",
         {{"2027-05-03 10:00:00", "2027-05-04 00:00:00"},
          {"2027-05-04 00:00:00", "2027-05-05 00:00:00"},
          {"2027-05-05 00:00:00", "2027-05-05 15:00:00"}}},
        {"to midnight",
         "2027-05-03 10:00:00",
         "2027-05-04 00:00:00",
         {{"2027-05-03 10:00:00", "2027-05-04 00:00:00"}}},
        {"midnight to midnight",
         "2027-05-03 00:00:00",
         "2027-05-04 00:00:00",
         {{"2027-05-03 00:00:00", "2027-05-04 00:00:00"}}},
    };
    // Over the night each zone's clocks go back (a 25-hour day) and forward (23 hours) in 2027.
    const char* longDay = Stockholm() ? "2027-10-31" : "2027-04-04";
    const char* shortDay = Stockholm() ? "2027-03-28" : "2027-10-03";
    for (const char* day : {longDay, shortDay}) {
        const auto date = boost::gregorian::from_simple_string(day);
        // Builds the text of a time on a day counted from the changing one, so -1 is the day
        // before and 1 the day after.
        const auto at = [&](int offset, const char* time) {
            return boost::gregorian::to_iso_extended_string(date + boost::gregorian::days(offset)) +
                   " " + time;
        };
        // The cuts have to come from the calendar. Adding 24 hours to midnight would land on 23:00
        // of the same day when it has 25 hours, and on 01:00 of the next when it has 23.
        cases.push_back({std::string("over the changing night of ") + day,
                         at(-1, "10:00:00"),
                         at(1, "15:00:00"),
                         {{at(-1, "10:00:00"), at(0, "00:00:00")},
                          {at(0, "00:00:00"), at(1, "00:00:00")},
                          {at(1, "00:00:00"), at(1, "15:00:00")}}});
    }
    const auto time = [](const std::string& text) { return pt::time_from_string(text); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + " from " + c.start);
        // The event goes in as UTC, and the segments come back in local time.
        const auto segments = DaySegments(LocalToUtc(time(c.start)), LocalToUtc(time(c.end)));
        // ASSERT stops here when the number is wrong, since the loop below reads both lists at the
        // same index.
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].start, time(c.segments[i].first)) << i;
            EXPECT_EQ(segments[i].end, time(c.segments[i].second)) << i;
        }
        // Every whole day in between reads "All day", whatever its length.
        for (std::size_t i = 1; i + 1 < segments.size(); ++i)
            EXPECT_EQ(FormatRowTimes(segments[i], time(c.start), time(c.end)).start, L"All day");
    }
}

TEST(ScheduleRows, TheTimeColumnOfEachKindOfRow) {
    struct Case {
        const char* what;
        const char* segmentStart;
        const char* segmentEnd;
        const char* start;
        const char* end;
        RowTimes expected;
    };
    // The end column holds a time when the event ends on the row's own day, and otherwise the end
    // date with the time in the third column. Ending at midnight counts as the next day, so 3 May
    // 10:00 to 24:00 shows "2027-05-04" and "00:00". A row that covers its day from midnight to
    // midnight reads "All day", even when the event is no longer than that.
    const Case cases[] = {
        {"within a day",
         "2027-05-03 10:00:00",
         "2027-05-03 11:00:00",
         "2027-05-03 10:00:00",
         "2027-05-03 11:00:00",
         {L"10:00", L"11:00", L""}},
        {"first day",
         "2027-05-03 10:00:00",
         "2027-05-04 00:00:00",
         "2027-05-03 10:00:00",
         "2027-05-05 15:00:00",
         {L"10:00", L"2027-05-05", L"15:00"}},
        {"whole day",
         "2027-05-04 00:00:00",
         "2027-05-05 00:00:00",
         "2027-05-03 10:00:00",
         "2027-05-05 15:00:00",
         {L"All day", L"2027-05-05", L"15:00"}},
        {"last day",
         "2027-05-05 00:00:00",
         "2027-05-05 15:00:00",
         "2027-05-03 10:00:00",
         "2027-05-05 15:00:00",
         {L"00:00", L"15:00", L""}},
        {"to midnight",
         "2027-05-03 10:00:00",
         "2027-05-04 00:00:00",
         "2027-05-03 10:00:00",
         "2027-05-04 00:00:00",
         {L"10:00", L"2027-05-04", L"00:00"}},
        {"midnight to midnight",
         "2027-05-03 00:00:00",
         "2027-05-04 00:00:00",
         "2027-05-03 00:00:00",
         "2027-05-04 00:00:00",
         {L"All day", L"2027-05-04", L"00:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RowTimes times =
            FormatRowTimes({At(c.segmentStart), At(c.segmentEnd)}, At(c.start), At(c.end));
        EXPECT_EQ(times.start, c.expected.start);
        EXPECT_EQ(times.end, c.expected.end);
        EXPECT_EQ(times.endTime, c.expected.endTime);
    }
}

TEST(ScheduleRows, DaysAscendWithTheirSeparatorFirstThenRowsByStartAndEnd) {
    const auto row = [](const char* start, const char* end) {
        return ListKey{false, At(start), At(end)};
    };
    // A separator stands at the midnight that opens its day, with the same start and end.
    const auto separator = [](const char* day) { return ListKey{true, At(day), At(day)}; };
    struct Case {
        ListKey a;
        ListKey b;
        bool before;
    };
    // Rows go by start and then by end, and two equal rows are not before each other, as a sort
    // requires. A separator and a row that starts at the same midnight are not before each other
    // either, so the comparison alone does not settle which of them comes first. The row from
    // 23:00 to midnight goes by its start and stays ahead of the next day's separator.
    const Case cases[] = {
        {row("2027-05-03 10:00:00", "2027-05-03 11:00:00"),
         row("2027-05-03 10:30:00", "2027-05-03 10:45:00"), true},
        {row("2027-05-03 10:00:00", "2027-05-03 11:00:00"),
         row("2027-05-03 10:00:00", "2027-05-03 12:00:00"), true},
        {row("2027-05-03 10:00:00", "2027-05-03 12:00:00"),
         row("2027-05-03 10:00:00", "2027-05-03 11:00:00"), false},
        {row("2027-05-03 10:00:00", "2027-05-03 11:00:00"),
         row("2027-05-03 10:00:00", "2027-05-03 11:00:00"), false},
        {separator("2027-05-03 00:00:00"), row("2027-05-03 00:00:00", "2027-05-03 01:00:00"),
         false},
        {row("2027-05-03 00:00:00", "2027-05-03 01:00:00"), separator("2027-05-03 00:00:00"),
         false},
        {separator("2027-05-03 00:00:00"), row("2027-05-04 00:00:00", "2027-05-04 01:00:00"), true},
        {row("2027-05-03 23:00:00", "2027-05-04 00:00:00"), separator("2027-05-04 00:00:00"), true},
        {separator("2027-05-04 00:00:00"), separator("2027-05-03 00:00:00"), false},
        {separator("2027-05-03 00:00:00"), separator("2027-05-04 00:00:00"), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(IsBefore(cases[i].a, cases[i].b), cases[i].before);
    }
}

TEST(ScheduleAddress, AColleagueIsNamedAsUserAtHostWithoutScheme) {
    struct Case {
        const wchar_t* identity;
        const wchar_t* address;
    };
    // Brackets, the scheme in upper or lower case, and the parameters after a semicolon are
    // dropped. A plain address passes through as it is, and a telephone number keeps its plus sign
    // and gets no host.
    const Case cases[] = {
        {L"bob@lab.example", L"bob@lab.example"},
        {L"sip:bob@lab.example", L"bob@lab.example"},
        {L"SIP:bob@lab.example", L"bob@lab.example"},
        {L"sips:bob@lab.example;transport=tls", L"bob@lab.example"},
        {L"<sip:bob@lab.example;aptype=desktop>", L"bob@lab.example"},
        {L"tel:+4631123456", L"+4631123456"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ScheduleAddress(c.identity), c.address) << c.identity;
}

}  // namespace
