/*
 * Checks that a DiversionMapping behaves as a plain value: exact equality, assignment and setters
 * that survive their own data, and comparison inside vectors.
 */
#include "engine/presence/diversionmapping.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using mdl::diversion::DiversionMapping;

// Case matters, and the last pair holds the same text in opposite fields, so comparing the two
// joined together would wrongly call it equal. Both directions are checked to show that equality
// is symmetric.
TEST(DiversionMapping, EqualityIsExactOnBothTexts) {
    struct Case {
        DiversionMapping a;
        DiversionMapping b;
        bool equal;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{L"lunch", L"+3581234"}, {L"lunch", L"+3581234"}, true},
        {{L"lunch", L"+3581234"}, {L"lunch", L"+3585678"}, false},
        {{L"lunch", L"+3581234"}, {L"meeting", L"+3581234"}, false},
        {{L"lunch", L"+3581234"}, {L"Lunch", L"+3581234"}, false},
        {{L"", L"+3581234"}, {L"+3581234", L""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// The setters are handed what the getters return, so a setter must not clear its field before it
// has read the argument.
TEST(DiversionMapping, SelfAssignmentKeepsTheRecord) {
    DiversionMapping mapping(L"lunch", L"+3581234");
    const DiversionMapping& self = mapping;
    mapping = self;
    mapping.SetActivityId(mapping.GetActivityId());
    mapping.SetPhoneNumber(mapping.GetPhoneNumber());
    EXPECT_EQ(mapping, DiversionMapping(L"lunch", L"+3581234"));

    mapping.SetPhoneNumber(L"200");
    EXPECT_EQ(mapping.GetPhoneNumber(), L"200");
    EXPECT_EQ(mapping.GetActivityId(), L"lunch");
}

// The same records in another order, or a shorter list that matches as far as it goes, count as
// different.
TEST(DiversionMapping, ListsCompareInOrder) {
    const DiversionMapping lunch(L"lunch", L"100");
    const DiversionMapping away(L"away", L"200");
    EXPECT_EQ(std::vector<DiversionMapping>{}, std::vector<DiversionMapping>{});
    EXPECT_EQ((std::vector{lunch, away}), (std::vector{lunch, away}));
    EXPECT_NE((std::vector{lunch, away}), (std::vector{away, lunch}));
    EXPECT_NE((std::vector{lunch}), (std::vector{lunch, away}));
}

}  // namespace
