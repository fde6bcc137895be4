#include "engine/rest/ticketcredential.h"

#include <gtest/gtest.h>

#include "engine/rest/apiarea.h"

namespace {

TEST(TicketCredential, MatchesIndependentlyComputedValues) {
    // Computed with Python's hashlib and base64 from the credential's definition.
    EXPECT_EQ(
        mdl::MakeTicketCredential(L"alice", L"lab.dialcraft.test", L"alice-secret", {L"CONTACT"}),
        L"DbGFiLmRpYWxjcmFmdC50ZXN0."
        L"UDo1Y2VmODM2NTZlMjU1MmU3NmY5NjgyNjM3YzEzMzQ3NzphbGljZTpDT05UQUNU");
    // An empty password still forms a credential; the second part keeps its padding.
    EXPECT_EQ(mdl::MakeTicketCredential(L"bob", L"lab.dialcraft.test", L"", {L"CONTACT", L"CALLS"}),
              L"DbGFiLmRpYWxjcmFmdC50ZXN0."
              L"UDpmNjNhNGQ0YTRmYjRkNDA0ZDYwNjBlMzA3NzgyMWQwMjpib2I6Q09OVEFDVDpDQUxMUw==");
}

TEST(ApiAreaName, NamesTheNineAreasAndNothingElse) {
    const std::pair<int, const wchar_t*> cases[] = {
        {1, L"CALLS"},
        {2, L"COMMUNICATION_LOG"},
        {3, L"CONTACT"},
        {4, L"DISTRIBUTION_GROUP"},
        {5, L"EVENTCHANNEL"},
        {6, L"QUEUE_STATS"},
        {7, L"SMS"},
        {8, L"USER"},
        {9, L"INTERNAL_CALL_CONTROL"},
        {0, L""},
        {10, L""},
        {-1, L""},
    };
    for (const auto& [area, name] : cases) EXPECT_EQ(mdl::ApiAreaName(area), name) << area;
}

}  // namespace
