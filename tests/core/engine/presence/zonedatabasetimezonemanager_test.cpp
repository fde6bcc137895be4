// Time-zone offsets from the computer's zone database.
#include "engine/presence/zonedatabasetimezonemanager.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "support/virtualeventloop.h"

namespace {

namespace pt = boost::posix_time;

struct Answer {
    long status = -1;
    int offsetMs = 0;
};

struct ZoneDatabaseTimeZoneManagerTest : ::testing::Test {
    testsupport::VirtualEventLoop loop;
    mdl::timezone::ZoneDatabaseTimeZoneManager zones;
};

TEST_F(ZoneDatabaseTimeZoneManagerTest, AnswersTheZonesOffsetAtThatTime) {
    struct Case {
        const wchar_t* tzid;
        const char* whenUtc;
        long status;
        int offsetMs;
    };
    const Case cases[] = {
        {L"Europe/Stockholm", "2027-01-15 12:00:00", 200, 3600000},
        {L"Europe/Stockholm", "2027-07-15 12:00:00", 200, 7200000},
        // The southern summer is the northern winter.
        {L"Australia/Sydney", "2027-01-15 12:00:00", 200, 39600000},
        {L"Australia/Sydney", "2027-07-15 12:00:00", 200, 36000000},
        {L"America/St_Johns", "2027-01-15 12:00:00", 200, -12600000},
        // The hour the clocks go forward: 01:00 UTC is already summer time.
        {L"Europe/Stockholm", "2027-03-28 00:59:59", 200, 3600000},
        {L"Europe/Stockholm", "2027-03-28 01:00:00", 200, 7200000},
        {L"UTC", "2027-07-15 12:00:00", 200, 0},
        {L"Mars/Olympus_Mons", "2027-07-15 12:00:00", 404, 0},
        {L"", "2027-07-15 12:00:00", 404, 0},
        {L"Europe/Stockholm", nullptr, 404, 0},
    };
    for (const Case& c : cases) {
        const pt::ptime when = c.whenUtc ? pt::time_from_string(c.whenUtc) : pt::ptime();
        std::optional<Answer> answer;
        zones.GetOffsetWhen(c.tzid, when, [&answer](long status, int offsetMs) {
            answer = {status, offsetMs};
        });
        EXPECT_FALSE(answer) << "never inside the caller's call";
        loop.AdvanceBy(std::chrono::milliseconds(10));
        ASSERT_TRUE(answer) << c.tzid;
        EXPECT_EQ(answer->status, c.status) << c.tzid << " " << (c.whenUtc ? c.whenUtc : "");
        EXPECT_EQ(answer->offsetMs, c.offsetMs) << c.tzid << " " << (c.whenUtc ? c.whenUtc : "");
    }
}

TEST_F(ZoneDatabaseTimeZoneManagerTest, ADroppedAskIsNeverAnsweredAndOthersStillAre) {
    int dropped = 0;
    std::optional<Answer> kept;
    const pt::ptime when = pt::time_from_string("2027-01-15 12:00:00");
    boost::signals2::connection first =
        zones.GetOffsetWhen(L"UTC", when, [&dropped](long, int) { ++dropped; });
    zones.GetOffsetWhen(L"Europe/Stockholm", when, [&kept](long status, int offsetMs) {
        kept = {status, offsetMs};
    });
    first.disconnect();
    loop.AdvanceBy(std::chrono::milliseconds(10));
    EXPECT_EQ(dropped, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->offsetMs, 3600000);
}

}  // namespace
