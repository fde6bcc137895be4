#include "platform/timezones.h"

#include <ctime>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "support/scopedenv.h"

namespace {

std::chrono::system_clock::time_point Utc(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return std::chrono::system_clock::from_time_t(timegm(&t));
}

TEST(TimeZones, LocalZoneIdAndOffsetsFollowTheSystemZoneWithItsRules) {
    const struct {
        const char* tz;
        std::wstring id;
        int winterMinutes;
        int summerMinutes;
    } cases[] = {
        {"Europe/Zurich", L"Europe/Zurich", 60, 120},
        {"America/New_York", L"America/New_York", -300, -240},
        {"Asia/Kolkata", L"Asia/Kolkata", 330, 330},
        {"Australia/Sydney", L"Australia/Sydney", 660, 600},
    };
    for (const auto& c : cases) {
        testsupport::ScopedEnv env;
        env.Set("TZ", c.tz);
        EXPECT_EQ(GetLocalTimeZoneId(), c.id) << c.tz;
        EXPECT_EQ(GetLocalUtcOffsetMinutes(Utc(2024, 1, 15)), c.winterMinutes) << c.tz;
        EXPECT_EQ(GetLocalUtcOffsetMinutes(Utc(2024, 7, 15)), c.summerMinutes) << c.tz;
    }
}

TEST(TimeZones, WindowsZoneNamesAreFoundOnlyWhenIcuKnowsThem) {
    EXPECT_EQ(FindTimeZoneKeyName(L"W. Europe Standard Time"), L"W. Europe Standard Time");
    EXPECT_EQ(FindTimeZoneKeyName(L"Pacific Standard Time"), L"Pacific Standard Time");
    EXPECT_EQ(FindTimeZoneKeyName(L"No Such Standard Time"), L"");
    EXPECT_EQ(FindTimeZoneKeyName(L""), L"");
}

TEST(SystemLocale, LanguageAndCountryOfTheDefaultLocale) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de", "CH"), status);
    EXPECT_EQ(GetSystemLocaleName(), L"de-CH");
    EXPECT_EQ(GetSystemRegion(), L"CH");
    icu::Locale::setDefault(icu::Locale("fr"), status);
    EXPECT_EQ(GetSystemLocaleName(), L"fr");
    EXPECT_EQ(GetSystemRegion(), L"");
    icu::Locale::setDefault(saved, status);
}

}  // namespace
