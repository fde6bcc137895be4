/*
 * Checks two pure formatting functions against fixed tables, without a window or a server: each
 * caller ID row fills a fresh routing entry and compares the line built from it, and the icon
 * check tries the values around the two known availabilities.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/presence/outboundcallroutingentry.h"
#include "presence/formatcallerid.h"
#include "presence/presenceziruderitem.h"

namespace {

using namespace mdl::callrouting;

// An anonymous entry hides its number only in group "0"; in group "7" the same type reads "+4611
// (Other)". Queue types put their own name in the brackets, or "Unavailable" when it is empty,
// while UNKNOWN ignores the name it carries.
TEST(FormatCallerId, TheKindOfNumberFollowsItAndQueuesShowTheirOwnName) {
    const struct {
        std::wstring groupId;
        OutboundCallRoutingType type;
        std::wstring number;
        std::wstring name;
        std::wstring shown;
    } cases[] = {
        {L"0", ANONYMOUS, L"+4611", L"", L"Anonymous"},
        {L"7", ANONYMOUS, L"+4611", L"", L"+4611 (Other)"},
        {L"20", SWITCHBOARD, L"100", L"Switchboard", L"100 (Switchboard)"},
        {L"10", OFFICE_FIXED, L"+4612", L"", L"+4612 (Business)"},
        {L"12", PRIVATE_FIXED, L"+4613", L"", L"+4613 (Private)"},
        {L"11", OFFICE_MOBILE, L"+4614", L"", L"+4614 (Mobile)"},
        {L"13", PRIVATE_MOBILE, L"+4615", L"", L"+4615 (Mobile)"},
        {L"30", ACD, L"200", L"Support & Sales", L"200 (Support & Sales)"},
        {L"31", ACD_LIGHT, L"201", L"", L"201 (Unavailable)"},
        {L"32", ATTENDANT, L"202", L"Reception", L"202 (Reception)"},
        {L"33", UNKNOWN, L"203", L"Ignored", L"203 (Other)"},
    };
    for (const auto& c : cases) {
        OutboundCallRoutingEntry entry;
        entry.SetGroupId(c.groupId);
        entry.SetType(c.type);
        entry.SetNumber(c.number);
        entry.SetName(c.name);
        EXPECT_EQ(gui::FormatCallerId(entry), c.shown) << c.groupId;
    }
}

TEST(AvailabilityIconName, OnlyAKnownAvailabilityHasAnIcon) {
    EXPECT_EQ(gui::GetAvailabilityIconName(1), L"green_stat_small.png");
    EXPECT_EQ(gui::GetAvailabilityIconName(0), L"red_stat_small.png");
    // -1 and 2 lie just outside the known range and give an empty name.
    EXPECT_EQ(gui::GetAvailabilityIconName(-1), L"");
    EXPECT_EQ(gui::GetAvailabilityIconName(2), L"");
}

}  // namespace
