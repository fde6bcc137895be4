/*
 * Pins how times are written, read and moved between UTC and local time. The zone-dependent tables
 * run under two zones whose summer times fall in opposite halves of the year, so a fixed offset,
 * or one taken from the wrong date, fails in at least one of them. Conversions use the
 * process-wide TZ setting, so a LocalZone has to exist before the first one. Parsing tests start
 * from a known value, because an output left untouched is part of what they check.
 */
#include "engine/presence/isotime.h"

#include <ctime>
#include <stdexcept>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "support/scopedenv.h"

namespace {

using namespace mdl::isotime;
namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

pt::ptime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return pt::ptime(gr::date(y, mo, d), pt::time_duration(h, mi, s) + pt::microseconds(us));
}

// Central Europe and eastern Australia: summer time on opposite halves of the year.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// In this notation the sign is reversed: -10 means ten hours ahead of UTC. M10.1.0 is the first
// Sunday of October, at 02:00 when no hour is given, and M4.1.0/3 the first Sunday of April at
// 03:00. The rule holds for any year, so January 1970 has summer time as well.
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Puts the process into a zone for a scope. TZ is shared by the whole process, so threads must not
// use different zones at once.
class LocalZone {
public:
    explicit LocalZone(const char* tz) {
        env_.Set("TZ", tz);
        // Setting the variable is not enough: tzset makes the C library read it.
        tzset();
    }
    ~LocalZone() { tzset(); }

private:
    testsupport::ScopedEnv env_;
};

// None of the formatters converts. FormatIsoUtc merely adds the Z, so its caller must already hold
// UTC. Fractions are cut, not rounded, so 09:05:03.999 stays 09:05:03; FormatIsoExtended alone
// keeps them, as six digits and only when there are any.
TEST(IsoTimeFormat, WritesFieldsAsTheyStandInEveryZone) {
    const pt::ptime morning = At(2018, 3, 7, 9, 5, 3);
    for (const char* tz : {kBerlin, kSydney}) {
        LocalZone zone(tz);
        SCOPED_TRACE(tz);
        EXPECT_EQ(FormatIsoDate(At(2018, 3, 7, 14)), L"2018-03-07");
        EXPECT_EQ(FormatIsoTime(At(2018, 3, 7, 14)), L"14:00:00");
        EXPECT_EQ(FormatIsoTime(morning + pt::milliseconds(999)), L"09:05:03");
        // The earliest date that Boost's calendar can hold.
        EXPECT_EQ(FormatIsoDate(At(1400, 1, 1)), L"1400-01-01");
        EXPECT_EQ(FormatIsoExtended(morning), L"2018-03-07T09:05:03");
        EXPECT_EQ(FormatIsoExtended(morning + pt::microseconds(250)),
                  L"2018-03-07T09:05:03.000250");
        EXPECT_EQ(FormatIsoUtc(morning + pt::milliseconds(999)), L"2018-03-07T09:05:03Z");
        EXPECT_EQ(FormatIsoUtc(At(2018, 12, 31, 23, 59, 59)), L"2018-12-31T23:59:59Z");
    }
}

TEST(IsoTimeFormat, SpecialValues) {
    const pt::ptime unset(boost::date_time::not_a_date_time);
    EXPECT_EQ(FormatIsoExtended(unset), L"not-a-date-time");
    EXPECT_EQ(FormatIsoExtended(pt::ptime(boost::date_time::pos_infin)), L"+infinity");
    std::wstring out = L"old";
    // This form replaces the old text and does not append to it.
    EXPECT_TRUE(FormatIsoExtended(pt::ptime(boost::date_time::neg_infin), out));
    EXPECT_EQ(out, L"-infinity");
    // A value without date fields has nothing to write here, so these three throw where
    // FormatIsoExtended writes a word.
    EXPECT_THROW(FormatIsoDate(unset), std::out_of_range);
    EXPECT_THROW(FormatIsoTime(unset), std::out_of_range);
    EXPECT_THROW(FormatIsoUtc(unset), std::out_of_range);
}

TEST(IsoTimeParse, UtcToLocalFollowsEachZonesSummerTime) {
    struct Case {
        const wchar_t* text;
        pt::ptime berlin;
        pt::ptime sydney;
    };
    const Case cases[] = {
        // Northern summer, southern winter.
        {L"2018-06-01T12:00:00Z", At(2018, 6, 1, 14), At(2018, 6, 1, 22)},
        // Northern winter, southern summer: the day changes in Sydney.
        {L"2018-01-15T13:30:00Z", At(2018, 1, 15, 14, 30), At(2018, 1, 16, 0, 30)},
        // A date alone is that day's midnight UTC.
        {L"2018-06-01", At(2018, 6, 1, 2), At(2018, 6, 1, 10)},
        // An offset after the seconds is not read, let alone applied.
        {L"2018-06-01T12:00:00+02:00", At(2018, 6, 1, 14), At(2018, 6, 1, 22)},
        {L"1970-01-01T00:00:00Z", At(1970, 1, 1, 1), At(1970, 1, 1, 11)},
    };
    for (const char* tz : {kBerlin, kSydney}) {
        LocalZone zone(tz);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << tz << " " << c.text);
            pt::ptime out;
            ASSERT_TRUE(ParseIsoUtcToLocal(c.text, out));
            // Compares pointers, not text. That works because tz is copied from these very
            // constants.
            EXPECT_EQ(out, tz == kBerlin ? c.berlin : c.sydney);
        }
    }
}

// Berlin leaves summer time at 01:00 UTC, so 00:30 and 01:30 UTC both read 02:30. Sydney enters it
// at 16:00 UTC, so half an hour either side reads 01:30 and 03:30, and 02:30 never occurs.
TEST(IsoTimeZone, LocalAndUtcConvertWithTheOffsetOfTheirOwnDate) {
    struct Case {
        pt::ptime utc;
        pt::ptime berlin;
        pt::ptime sydney;
    };
    const Case cases[] = {
        {At(2027, 5, 3, 9, 20), At(2027, 5, 3, 11, 20), At(2027, 5, 3, 19, 20)},
        {At(2027, 1, 15, 13, 30, 5, 250), At(2027, 1, 15, 14, 30, 5, 250),
         At(2027, 1, 16, 0, 30, 5, 250)},
        // Each side of the northern autumn night and the southern spring one.
        {At(2027, 10, 31, 0, 30), At(2027, 10, 31, 2, 30), At(2027, 10, 31, 11, 30)},
        {At(2027, 10, 31, 1, 30), At(2027, 10, 31, 2, 30), At(2027, 10, 31, 12, 30)},
        {At(2027, 10, 2, 15, 30), At(2027, 10, 2, 17, 30), At(2027, 10, 3, 1, 30)},
        {At(2027, 10, 2, 16, 30), At(2027, 10, 2, 18, 30), At(2027, 10, 3, 3, 30)},
    };
    for (const char* tz : {kBerlin, kSydney}) {
        LocalZone zone(tz);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << tz << " " << c.utc);
            const pt::ptime local = tz == kBerlin ? c.berlin : c.sydney;
            EXPECT_EQ(UtcToLocal(c.utc), local);
            // Berlin's 02:30 of the autumn night comes twice: either instant is that time.
            if (tz == kBerlin && c.berlin == At(2027, 10, 31, 2, 30)) continue;
            EXPECT_EQ(LocalToUtc(local), c.utc);
        }
        // Special values pass through unchanged instead of throwing.
        EXPECT_TRUE(LocalToUtc(pt::ptime(pt::not_a_date_time)).is_not_a_date_time());
        EXPECT_TRUE(UtcToLocal(pt::ptime(pt::pos_infin)).is_pos_infinity());
    }
}

// In Sydney the first text is already 1 January 1970, yet it is refused: the limit goes by the UTC
// time.
TEST(IsoTimeParse, UtcToLocalRefusesAndKeepsTheOldValue) {
    LocalZone zone(kSydney);
    for (const wchar_t* text : {L"1969-12-31T23:59:59Z", L"abc", L"", L"2018-xx-01T12:00:00Z"}) {
        SCOPED_TRACE(testing::Message() << text);
        pt::ptime out = At(2000, 1, 1);
        EXPECT_FALSE(ParseIsoUtcToLocal(text, out));
        EXPECT_EQ(out, At(2000, 1, 1));
    }
}

// True does not prove that a time was read: "abc" returns true and leaves the output as it was.
// Only the empty text returns false here. Times before 1970 are accepted, unlike in the local
// variant.
TEST(IsoTimeParse, UtcReadsWithoutConversion) {
    struct Case {
        const wchar_t* text;
        bool result;
        pt::ptime out;  // starting from 2000-01-01
    };
    const Case cases[] = {
        {L"2018-06-01T12:00:00+02:00", true, At(2018, 6, 1, 12)},
        {L"2018-06-01T12:00:00Z", true, At(2018, 6, 1, 12)},
        {L"1969-12-31T23:59:59Z", true, At(1969, 12, 31, 23, 59, 59)},
        {L"2018-06-01", true, At(2018, 6, 1)},
        {L"abc", true, At(2000, 1, 1)},
        {L"", false, At(2000, 1, 1)},
    };
    for (const char* tz : {kBerlin, kSydney}) {
        LocalZone zone(tz);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << tz << " " << c.text);
            pt::ptime out = At(2000, 1, 1);
            EXPECT_EQ(ParseIsoUtc(c.text, out), c.result);
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(IsoTimeParse, WrittenTimesReadBack) {
    // Whole seconds, since FormatIsoUtc would drop a fraction and the values would differ.
    const pt::ptime time = At(2026, 12, 14, 23, 59, 58);
    pt::ptime out(boost::date_time::not_a_date_time);
    ParseIsoUtc(FormatIsoUtc(time), out);
    EXPECT_EQ(out, time);
}

}  // namespace
