/*
 * Builds the request addresses for fetching, marking and deleting history entries. The
 * constructors fix the base once, and each const method starts a fresh query on it, so one object
 * can serve several actions without carrying parameters over. The filter picks the item types, and
 * for the inbox fetching and deleting use different lists.
 */
#include "engine/history/commhistoryaddress.h"

#include <vector>

#include "engine/core/iremotesettings.h"
#include "orliskutils/urlquery.h"

namespace mdl {

namespace {

const std::vector<std::wstring> kAllTypes = {L"INCOMING_CALL", L"OUTGOING_CALL", L"MISSED_CALL",
                                             L"VOICEMAIL",     L"FAX",           L"RECORDING"};
const std::vector<std::wstring> kMissedTypes = {L"MISSED_CALL"};
const std::vector<std::wstring> kInboxTypes = {L"MISSED_CALL", L"VOICEMAIL", L"FAX", L"RECORDING"};
// Deleting the inbox leaves the missed calls alone.
const std::vector<std::wstring> kInboxDeleteTypes = {L"VOICEMAIL", L"FAX", L"RECORDING"};

// A filter state other than missed or inbox asks for all six types.
const std::vector<std::wstring>& FetchTypes(ICommHistoryManager::FilterState filter) {
    switch (filter) {
        case ICommHistoryManager::FILTER_MISSED: return kMissedTypes;
        case ICommHistoryManager::FILTER_INBOX: return kInboxTypes;
        default: return kAllTypes;
    }
}

}  // namespace

CommHistoryAddress::CommHistoryAddress(const IRemoteSettings& settings)
    : base_(settings.GetCommHistoryUrl() + L"/" + settings.GetDomain(L"") + L"/" +
            settings.GetUserId(L"")) {}

// A `sinceId` of 0 leaves the parameter out, so the fetch has no starting item; 42 adds `since`
// with the value 42.
std::wstring CommHistoryAddress::Fetch(ICommHistoryManager::FilterState filter,
                                       std::int64_t sinceId) const {
    orlisk::UrlQuery query(base_);
    if (sinceId != 0) query.AddParameter(L"since", sinceId);
    query.AddParameter(L"itemType", FetchTypes(filter));
    return query.ToString();
}

// Names all types whatever filter is set; `latestItemId` is the upper bound, so the caller passes
// the newest id it knows.
std::wstring CommHistoryAddress::MarkAllSeen(std::int64_t latestItemId) const {
    orlisk::UrlQuery query(base_);
    query.AddParameter(L"isSeen", true);
    query.AddParameter(L"updateCallItem", true);
    query.AddParameter(L"itemType", kAllTypes);
    query.AddParameter(L"untilItemId", latestItemId);
    return query.ToString();
}

std::wstring CommHistoryAddress::MarkPlayed(const std::set<std::int64_t>& itemIds) const {
    orlisk::UrlQuery query(base_);
    query.AddParameter(L"isPlayed", true);
    query.AddParameter(L"itemId", itemIds);
    query.AddParameter(L"updateCallItem", true);
    return query.ToString();
}

std::wstring CommHistoryAddress::DeleteItems(const std::set<std::int64_t>& itemIds) const {
    orlisk::UrlQuery query(base_);
    query.AddParameter(L"itemId", itemIds);
    query.AddParameter(L"updateCallItem", true);
    return query.ToString();
}

// For the inbox and a latest id of 90 the query names VOICEMAIL, FAX and RECORDING, then
// untilItemId 90 and updateCallItem true.
std::wstring CommHistoryAddress::DeleteAll(ICommHistoryManager::FilterState filter,
                                           std::int64_t latestItemId) const {
    orlisk::UrlQuery query(base_);
    const bool missed = filter == ICommHistoryManager::FILTER_MISSED;
    const bool inbox = filter == ICommHistoryManager::FILTER_INBOX;
    query.AddParameter(L"itemType", missed ? kMissedTypes : inbox ? kInboxDeleteTypes : kAllTypes);
    query.AddParameter(L"untilItemId", latestItemId);
    // Missed calls have no linked items to update.
    if (!missed) query.AddParameter(L"updateCallItem", true);
    return query.ToString();
}

}  // namespace mdl
