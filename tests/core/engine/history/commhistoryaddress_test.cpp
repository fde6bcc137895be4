/*
 * Checks the URLs with which the call history is fetched, marked and deleted, as plain text and
 * without a server. A base address is built from provisioned settings or given directly, and each
 * action then appends its query to it. The comparisons are exact, so the order of the parameters
 * is part of what is fixed here.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/history/commhistoryaddress.h"
#include "engine/remotesettings/remotesettings.h"

namespace {

using mdl::CommHistoryAddress;
using mdl::ICommHistoryManager;

// The item types in the order in which they are written for the unfiltered view.
const std::wstring kAll =
    L"itemType=INCOMING_CALL&itemType=OUTGOING_CALL&itemType=MISSED_CALL&itemType=VOICEMAIL&"
    L"itemType=FAX&itemType=RECORDING";

TEST(CommHistoryAddressTest, BaseJoinsTheProvisionedUrlDomainAndUser) {
    const mdl::RemoteSettings settings(
        "<user-info><user-settings><user-id>alice</user-id></user-settings>"
        "<sip-server-settings><domain>lab.test</domain></sip-server-settings>"
        "<configuration-settings><comm-log-url>https://h:1/api/commlog</comm-log-url>"
        "</configuration-settings></user-info>");
    EXPECT_EQ(CommHistoryAddress(settings).Base(), L"https://h:1/api/commlog/lab.test/alice");
    // With nothing provisioned the three parts are empty and only the two joining slashes remain;
    // no error is raised.
    EXPECT_EQ(CommHistoryAddress(mdl::RemoteSettings()).Base(), L"//");
}

TEST(CommHistoryAddressTest, EveryActionHasItsQuery) {
    const CommHistoryAddress a(L"https://h/c/d/u");
    struct Case {
        std::wstring actual;
        std::wstring query;
    };
    // A since of 0 means everything and is left out, while 12 is written first. Ids come out in
    // ascending order, so {9, 3} gives itemId=3 and then itemId=9. The inbox fetches missed calls
    // too, but deleting the inbox does not name them.
    const Case cases[] = {
        {a.Fetch(ICommHistoryManager::FILTER_ALL, 0), kAll},
        {a.Fetch(ICommHistoryManager::FILTER_ALL, 12), L"since=12&" + kAll},
        {a.Fetch(ICommHistoryManager::FILTER_MISSED, 3), L"since=3&itemType=MISSED_CALL"},
        {a.Fetch(ICommHistoryManager::FILTER_INBOX, 0),
         L"itemType=MISSED_CALL&itemType=VOICEMAIL&itemType=FAX&itemType=RECORDING"},
        {a.MarkAllSeen(99), L"isSeen=true&updateCallItem=true&" + kAll + L"&untilItemId=99"},
        {a.MarkPlayed({9, 3}), L"isPlayed=true&itemId=3&itemId=9&updateCallItem=true"},
        {a.DeleteItems({5, 2}), L"itemId=2&itemId=5&updateCallItem=true"},
        {a.DeleteAll(ICommHistoryManager::FILTER_ALL, 7),
         kAll + L"&untilItemId=7&updateCallItem=true"},
        {a.DeleteAll(ICommHistoryManager::FILTER_MISSED, 7), L"itemType=MISSED_CALL&untilItemId=7"},
        {a.DeleteAll(ICommHistoryManager::FILTER_INBOX, 7),
         L"itemType=VOICEMAIL&itemType=FAX&itemType=RECORDING&untilItemId=7&updateCallItem=true"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, L"https://h/c/d/u?" + c.query);
}

}  // namespace
