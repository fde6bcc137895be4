// The remote call row's two decisions that need no window: which camp-on values count as
// numbers, and which registered devices the pick-up menu offers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "calls/remotecalllistitem.h"

namespace {

using gui::RemoteCallListItem;
using Device = RemoteCallListItem::Device;

TEST(RemoteCallRowRules, OnlyWholeDecimalIntegersAreCampOnValues) {
    struct Case {
        const wchar_t* text;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {L"30", 30},
        {L"0", 0},
        {L"-5", -5},
        {L"+7", 7},
        {L"", std::nullopt},
        {L" 30", std::nullopt},
        {L"30 ", std::nullopt},
        {L"3O", std::nullopt},
        {L"12abc", std::nullopt},
        {L"1.5", std::nullopt},
        {L"0x10", std::nullopt},
        {L"+", std::nullopt},
        {L"-", std::nullopt},
        {L"++3", std::nullopt},
        {L"+-3", std::nullopt},
        {L"\u0663\u0660", std::nullopt},  // Arabic-Indic digits are not decimal ASCII digits
        {L"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(RemoteCallListItem::ParseWholeNumber(c.text), c.value);
    }
}

TEST(RemoteCallRowRules, TheDeviceMenuKeepsTheFirstDeviceOfEachTypeOrderedByType) {
    const std::vector<Device> registered{{L"m1", L"mobile", L""},
                                         {L"d1", L"desktop", L"a"},
                                         {L"m2", L"mobile", L""},
                                         {L"d2", L"desktop", L"b"},
                                         {L"s1", L"soft", L""}};
    EXPECT_EQ(RemoteCallListItem::MenuDevices(registered),
              (std::vector<Device>{
                  {L"d1", L"desktop", L"a"}, {L"m1", L"mobile", L""}, {L"s1", L"soft", L""}}));
    EXPECT_TRUE(RemoteCallListItem::MenuDevices({}).empty());
}

TEST(RemoteCallRowRules, EveryDeviceTypeIsOfferedHoweverManyThereAre) {
    std::vector<Device> registered;
    for (int i = 30; i > 0; --i) {
        const std::wstring type = L"type" + std::to_wstring(100 + i);
        registered.push_back({L"id-" + type, type, L""});
    }
    const std::vector<Device> offered = RemoteCallListItem::MenuDevices(registered);
    ASSERT_EQ(offered.size(), 30u);
    EXPECT_EQ(offered.front().deviceType, L"type101");
    EXPECT_EQ(offered.back().deviceType, L"type130");
}

}  // namespace
