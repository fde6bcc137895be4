#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "engine/history/icommhistorymanager.h"

namespace mdl {

class IRemoteSettings;

// The addresses of the history resource's exchanges: the provisioned comm history URL, the SIP
// domain and the user id joined by "/", then the query of each action. The API layer adds the
// ticket. Ids and fixed texts only, so nothing needs escaping.
class CommHistoryAddress {
public:
    explicit CommHistoryAddress(const IRemoteSettings& settings);
    explicit CommHistoryAddress(std::wstring base) : base_(std::move(base)) {}

    const std::wstring& Base() const { return base_; }

    std::wstring Fetch(ICommHistoryManager::FilterState filter, std::int64_t sinceId) const;
    std::wstring MarkAllSeen(std::int64_t latestItemId) const;
    std::wstring MarkPlayed(const std::set<std::int64_t>& itemIds) const;
    std::wstring DeleteItems(const std::set<std::int64_t>& itemIds) const;
    std::wstring DeleteAll(ICommHistoryManager::FilterState filter,
                           std::int64_t latestItemId) const;

private:
    std::wstring base_;
};

}  // namespace mdl
