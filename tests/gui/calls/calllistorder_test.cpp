/*
 * Checks two pure functions with tables of cases and no windows: the comparator that orders rows
 * of a call list, and the predicate that decides from the parameters of a call's local and remote
 * side whether a remote call is shown. The comparator is first tried on single pairs, then on a
 * mixed set of rows for the ordering rules and the result of a real sort. The cases are
 * independent, and each failure prints the name of its case.
 */
#include "calls/calllistorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using gui::CallRowOrderKey;
using gui::CompareRows;
using gui::ShouldDisplayRemoteCall;

CallRowOrderKey Remote(const wchar_t* service, const wchar_t* timestamp) {
    return {gui::kRemoteCallRowKind, service, timestamp};
}

TEST(CallListOrderTest, ComparesRowsByKindThenQueueThenWaitingTime) {
    struct Case {
        const char* name;
        CallRowOrderKey a;
        CallRowOrderKey b;
        bool aFirst;
        bool bFirst;
    };
    // Timestamps compare as signed 64-bit numbers, not as text: "-5" goes before "+3", though '+'
    // sorts before '-' as a character. Text that is not wholly a number, or overflows like
    // "99999999999999999999", goes after every number, so "99" precedes "1x".
    const Case cases[] = {
        {"LocalBeforeRemote", {3, L"", L""}, Remote(L"queued", L"1"), true, false},
        {"HeadingBeforeItsRows", {2, L"", L""}, {3, L"", L""}, true, false},
        {"SameKindUnordered", {3, L"queued", L"1"}, {3, L"queued", L"2"}, false, false},
        {"QueuedFirst", Remote(L"", L""), Remote(L"queued", L""), false, true},
        {"OldestQueuedFirst", Remote(L"queued", L"1500"), Remote(L"queued", L"1200"), false, true},
        {"SignedTimestamps", Remote(L"queued", L"-5"), Remote(L"queued", L"+3"), true, false},
        {"NotQueuedByTimestampToo", Remote(L"", L"20"), Remote(L"ringing", L"10"), false, true},
        {"QueuedIsCaseSensitive", Remote(L"Queued", L"1"), Remote(L"queued", L"9"), false, true},
        {"NumberBeforeEmpty", Remote(L"queued", L"1500"), Remote(L"queued", L""), true, false},
        {"NumberBeforeLetters", Remote(L"", L"1x"), Remote(L"", L"99"), false, true},
        {"TwoNonNumbersEquivalent", Remote(L"queued", L"abc"), Remote(L"queued", L""), false,
         false},
        {"OverflowIsNoNumber", Remote(L"", L"99999999999999999999"), Remote(L"", L"5"), false,
         true},
        {"Int64Extremes", Remote(L"", L"-9223372036854775808"), Remote(L"", L"9223372036854775807"),
         true, false},
        {"SignAloneIsNoNumber", Remote(L"", L"-"), Remote(L"", L"0"), false, true},
    };
    for (const Case& c : cases) {
        // Both directions are checked because false alone is ambiguous: false both ways means the
        // two rows are equivalent, not that the second goes first.
        EXPECT_EQ(CompareRows(c.a, c.b), c.aFirst) << c.name;
        EXPECT_EQ(CompareRows(c.b, c.a), c.bFirst) << c.name;
    }
}

// Every triple of a mixed set keeps the strict weak ordering rules the list's sort and merge rely
// on, and a sort puts the whole list in its documented order.
TEST(CallListOrderTest, RowOrderIsAStrictWeakOrdering) {
    const std::vector<CallRowOrderKey> rows = {
        Remote(L"", L"bad"), Remote(L"queued", L""),  Remote(L"", L"7"), Remote(L"queued", L"9"),
        {5, L"", L""},       Remote(L"queued", L"x"), {3, L"", L""},     Remote(L"queued", L"3"),
        Remote(L"", L""),    {0, L"", L""},           Remote(L"", L"2"), {6, L"", L""},
    };
    // Rows are equivalent when neither goes before the other; their fields may still differ, as
    // with the timestamps "bad" and "".
    const auto equivalent = [](const CallRowOrderKey& a, const CallRowOrderKey& b) {
        return !CompareRows(a, b) && !CompareRows(b, a);
    };
    for (const auto& a : rows) {
        EXPECT_FALSE(CompareRows(a, a));
        for (const auto& b : rows)
            for (const auto& c : rows) {
                if (CompareRows(a, b) && CompareRows(b, c)) {
                    EXPECT_TRUE(CompareRows(a, c));
                }
                // Equivalence must carry over too, or a sort could give inconsistent results even
                // with a transitive "before".
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
    }
    std::vector<CallRowOrderKey> sorted = rows;
    // The stable sort makes the expected list exact: equivalent rows keep their input order, so
    // "queued:" stays before "queued:x" and "bad" before the empty timestamp.
    std::stable_sort(sorted.begin(), sorted.end(), CompareRows);
    std::vector<std::wstring> order;
    for (const auto& row : sorted)
        order.push_back(std::to_wstring(row.kind) + L":" + row.mediaService + L":" +
                        row.queuedTimestamp);
    const std::vector<std::wstring> expected = {
        L"0::",       L"3::",        L"5::",  L"6::",  L"7:queued:3", L"7:queued:9",
        L"7:queued:", L"7:queued:x", L"7::2", L"7::7", L"7::bad",     L"7::",
    };
    EXPECT_EQ(order, expected);
}

TEST(CallListOrderTest, HidesVoicemailLegsAndParkedLegsOfTheOwnMeet) {
    const gui::TargetParams ownerLeg = {{L"orlisk-media-service", L"ad-hoc-conf"},
                                        {L"conference-owner-leg", L"true"},
                                        {L"ad-hoc-conf-id", L"c1"}};
    const gui::TargetParams parked = {{L"orlisk-media-service", L"parked"}};
    // Both helpers take the parameters by value, so the shared ownerLeg stays intact for the other
    // cases.
    auto without = [](gui::TargetParams params, const wchar_t* name) {
        params.erase(name);
        return params;
    };
    auto with = [](gui::TargetParams params, const wchar_t* name, const wchar_t* value) {
        params[name] = value;
        return params;
    };
    struct Case {
        const char* name;
        gui::TargetParams local;
        gui::TargetParams remote;
        bool shown;
    };
    // A parked remote side is hidden only if the local side has the ad-hoc-conf service, the owner
    // flag exactly "true" and a conference id key, whose value may be empty. A remote voice_rec
    // hides the call, while the same value on the local side does not.
    const Case cases[] = {
        {"PlainCall", {}, {}, true},
        {"Voicemail", ownerLeg, {{L"orlisk-media-service", L"voice_rec"}}, false},
        {"ParkedOwnerLeg", ownerLeg, parked, false},
        {"NoConferenceId", without(ownerLeg, L"ad-hoc-conf-id"), parked, true},
        {"EmptyConferenceIdStillHides", with(ownerLeg, L"ad-hoc-conf-id", L""), parked, false},
        {"OwnerFlagCase", with(ownerLeg, L"conference-owner-leg", L"True"), parked, true},
        {"NotAMeetLeg", with(ownerLeg, L"orlisk-media-service", L"queued"), parked, true},
        {"MeetLegNotParked", ownerLeg, {{L"orlisk-media-service", L"queued"}}, true},
        {"VoicemailOnlyCountsRemote", {{L"orlisk-media-service", L"voice_rec"}}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShouldDisplayRemoteCall(c.local, c.remote), c.shown) << c.name;
}

}  // namespace
