#pragma once

#include <cstdint>
#include <set>

#include "engine/history/icommhistorymanager.h"

namespace mdl {

// One entry of the history service's action queue: what to do and, for a fetch, the id to fetch
// from (0 otherwise). Plain value held by shared pointer in the queue; GUI thread.
class ActionObject {
public:
    ActionObject(ICommHistoryManager::Action action, std::int64_t itemId)
        : action(action), itemId(itemId) {}
    virtual ~ActionObject() = default;

    const ICommHistoryManager::Action action;
    const std::int64_t itemId;
};

// An action on given items (mark played, delete items).
class ActionItemsObject final : public ActionObject {
public:
    ActionItemsObject(ICommHistoryManager::Action action, std::set<std::int64_t> itemIds)
        : ActionObject(action, 0), itemIds(std::move(itemIds)) {}

    const std::set<std::int64_t> itemIds;
};

}  // namespace mdl
