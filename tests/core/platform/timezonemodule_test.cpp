#include "platform/timezonemodule.h"

#include <gtest/gtest.h>

#include "platform/localtimezonerules.h"
#include "platform/timezones.h"
#include "support/mappedobjects.h"
#include "support/scopedenv.h"

namespace {

// ICU's zone library comes with the module (the test kit links ICU itself, so only the
// module shows when the process opens it).
constexpr const char* kModule = "libdialcraft-timezones.so";

TEST(TimeZoneModuleTest, TheFirstQuestionAboutAZoneOpensTheModuleNotTheStart) {
    EXPECT_FALSE(testsupport::IsMapped(kModule)) << "mapped before main";
    testsupport::ScopedEnv zone;
    zone.Set("TZ", "Europe/Zurich");
    EXPECT_EQ(GetLocalTimeZoneId(), L"Europe/Zurich");
    EXPECT_TRUE(testsupport::IsMapped(kModule));
    EXPECT_EQ(orlisk::GetLocalTimeZoneRules().bias, -60);
    EXPECT_EQ(GetTimeZoneOffsetAt(L"Asia/Kolkata", 0), 330L * 60 * 1000);
}

}  // namespace
