// What the calendar indicator shows for an announced appointment, and when it looks again.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "contacts/calendarindicator.h"

namespace {

using gui::CalendarIndicator;
using namespace std::chrono_literals;
using Look = CalendarIndicator::Look;

// Every case passes the same threshold of 600 seconds and checks two results together: the look
// now, and the delay after which the look has to be worked out again.
TEST(CalendarIndicator, ByTheTimeLeftBeforeTheAppointment) {
    // 2027-03-15T09:00:00Z
    const auto start = std::chrono::system_clock::from_time_t(1805101200);
    struct Case {
        const char* name;
        std::chrono::system_clock::time_point now;
        const wchar_t* busyType;
        Look look;
        std::optional<std::chrono::milliseconds> recheck;
    };
    // The delay runs to the next change: 24 h less 10 min while the threshold is ahead, then what
    // remains until the start, and nothing from the start on. Once under way, FREE keeps the
    // soon-busy look, while an empty type counts as busy.
    const Case cases[] = {
        {"a day away", start - 24h, L"Busy", Look::kNone, 24h - 10min},
        {"just outside the threshold", start - 10min - 1ms, L"Busy", Look::kNone, 1ms},
        {"at the threshold", start - 10min, L"Busy", Look::kSoonBusy, 10min},
        {"a second before", start - 1s, L"Tentative", Look::kSoonBusy, 1s},
        {"at the start", start, L"Busy", Look::kBusy, std::nullopt},
        {"under way, out of office", start + 2h, L"OOF", Look::kBusy, std::nullopt},
        {"under way, free", start + 1min, L"FREE", Look::kSoonBusy, std::nullopt},
        {"under way, no type", start + 1min, L"", Look::kBusy, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto indicator =
            CalendarIndicator::At(L"2027-03-15T09:00:00Z", c.busyType, c.now, 600s);
        ASSERT_TRUE(indicator) << c.name;
        EXPECT_EQ(indicator->look, c.look) << c.name;
        EXPECT_EQ(indicator->recheckAfter, c.recheck) << c.name;
    }
}

TEST(CalendarIndicator, AStartThatDoesNotReadShowsNothing) {
    // The third text has a space for the T and no zone; the last has the right shape but names
    // month 13 and day 45.
    for (const wchar_t* start : {L"", L"tomorrow", L"2027-03-15 09:00", L"2027-13-45T09:00:00Z"})
        EXPECT_FALSE(CalendarIndicator::At(start, L"Busy", std::chrono::system_clock::now(), 600s));
}

}  // namespace
