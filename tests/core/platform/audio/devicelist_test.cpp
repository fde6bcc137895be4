/*
 * Checks how a requested device index and a list's default combine into the index that is used.
 */
#include "platform/audio/devicelist.h"

#include <gtest/gtest.h>

#include "platform/audio/sounddevices.h"

namespace {

TEST(SoundDeviceList, DefaultOrFirstDevice) {
    wave::DeviceList twoAndFive{{2, L"a"}, {5, L"b"}};
    wave::DeviceList withDefault = twoAndFive;
    withDefault.SetDefaultIndex(5);
    // Index 9 is not in the list, so this default is passed over for the first device, 2. An
    // explicit index such as 7 is returned even though it is unlisted, and an empty list yields 0.
    wave::DeviceList staleDefault = twoAndFive;
    staleDefault.SetDefaultIndex(9);
    struct Case {
        const wave::DeviceList& list;
        int index;
        int expected;
    } cases[] = {{twoAndFive, -1, 2},  {twoAndFive, 7, 7},  {twoAndFive, 5, 5},   {{}, -1, 0},
                 {withDefault, -1, 5}, {withDefault, 2, 2}, {staleDefault, -1, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(wave::GetDeviceIdOrFirst(c.list, c.index), c.expected) << c.index;
}

}  // namespace
