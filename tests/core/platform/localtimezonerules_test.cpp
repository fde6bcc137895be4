#include "platform/localtimezonerules.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cctype>
#include <optional>
#include <string>

#include "support/scopedenv.h"

namespace orlisk {
namespace {

using Transition = LocalTimeZoneRules::Transition;

// Makes `zone` the computer's time zone for the C library and ICU's host detection, and puts
// the earlier one back afterwards.
class LocalZone {
public:
    explicit LocalZone(const std::string& zone) {
        env_.emplace();
        env_->Set("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        env_.reset();
        tzset();
    }

private:
    std::optional<testsupport::ScopedEnv> env_;
};

bool CLibrarySaysDaylightNow() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_isdst > 0;
}

struct ZoneCase {
    std::string zone;
    std::int32_t bias;
    Transition standard;
    Transition daylight;
};

class LocalTimeZoneRulesTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(LocalTimeZoneRulesTest, DescribesTheLocalZone) {
    const ZoneCase& expected = GetParam();
    LocalZone zone(expected.zone);
    const LocalTimeZoneRules rules = GetLocalTimeZoneRules();
    EXPECT_EQ(rules.bias, expected.bias);
    EXPECT_EQ(rules.standard, expected.standard);
    EXPECT_EQ(rules.daylight, expected.daylight);
    EXPECT_EQ(rules.daylightNow, CLibrarySaysDaylightNow());
}

// Each transition: bias, hour, minute, month, weekday (0 = Sunday), occurrence (5 = last).
INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeZoneRulesTest,
    ::testing::Values(
        // Back to standard time on the last Sunday of October at 03:00 summer time; forward on
        // the last Sunday of March at 02:00.
        ZoneCase{"Europe/Berlin", -60, {0, 3, 0, 10, 0, 5}, {-60, 2, 0, 3, 0, 5}},
        // First Sunday of November and second Sunday of March, both at 02:00.
        ZoneCase{"America/New_York", 300, {0, 2, 0, 11, 0, 1}, {-60, 2, 0, 3, 0, 2}},
        // Southern hemisphere: standard time from April, daylight saving time from October.
        ZoneCase{"Australia/Sydney", -600, {0, 3, 0, 4, 0, 1}, {-60, 2, 0, 10, 0, 1}},
        // Without daylight saving time both months are 0.
        ZoneCase{"UTC", 0, {}, {}}, ZoneCase{"Asia/Kolkata", -330, {}, {}}),
    [](const auto& info) {
        std::string name = info.param.zone;
        for (char& c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(LocalTimeZoneRulesFollowTest, EachCallReadsTheCurrentZone) {
    LocalZone berlin("Europe/Berlin");
    EXPECT_EQ(GetLocalTimeZoneRules().bias, -60);
    {
        LocalZone newYork("America/New_York");
        EXPECT_EQ(GetLocalTimeZoneRules().bias, 300);
    }
    EXPECT_EQ(GetLocalTimeZoneRules().bias, -60);
}

}  // namespace
}  // namespace orlisk
