/*
 * Checks the time zone and locale helpers against known inputs: the TZ variable for the local
 * zone, Windows zone names, and ICU's default locale for language and region.
 */
#include "platform/timezones.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "support/scopedenv.h"

namespace {

TEST(TimeZones, LocalZoneIdFollowsTheSystemZone) {
    // The leading colon that POSIX allows in TZ is not part of the id, so ":Asia/Kolkata" is
    // expected as "Asia/Kolkata".
    const struct {
        const char* tz;
        std::wstring id;
    } cases[] = {
        {"Europe/Zurich", L"Europe/Zurich"},
        {"America/New_York", L"America/New_York"},
        {":Asia/Kolkata", L"Asia/Kolkata"},
        {"Australia/Sydney", L"Australia/Sydney"},
    };
    for (const auto& c : cases) {
        testsupport::ScopedEnv env;
        env.Set("TZ", c.tz);
        EXPECT_EQ(GetLocalTimeZoneId(), c.id) << c.tz;
    }
}

TEST(TimeZones, WindowsZoneNamesAreFoundOnlyWhenIcuKnowsThem) {
    EXPECT_EQ(FindTimeZoneKeyName(L"W. Europe Standard Time"), L"W. Europe Standard Time");
    EXPECT_EQ(FindTimeZoneKeyName(L"Pacific Standard Time"), L"Pacific Standard Time");
    EXPECT_EQ(FindTimeZoneKeyName(L"No Such Standard Time"), L"");
    EXPECT_EQ(FindTimeZoneKeyName(L""), L"");
}

TEST(SystemLocale, LanguageAndCountryOfTheDefaultLocale) {
    // The default locale belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de", "CH"), status);
    EXPECT_EQ(GetSystemLocaleName(), L"de-CH");
    EXPECT_EQ(GetSystemRegion(), L"CH");
    // Without a country the name is the bare language, with no hyphen, and the region is empty.
    icu::Locale::setDefault(icu::Locale("fr"), status);
    EXPECT_EQ(GetSystemLocaleName(), L"fr");
    EXPECT_EQ(GetSystemRegion(), L"");
    icu::Locale::setDefault(saved, status);
}

}  // namespace
