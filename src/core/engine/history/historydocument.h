#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "engine/history/historyitem.h"

namespace mdl::commhist {

// One reply of the communication history resource, read by ParseHistoryDocument. Held by
// shared pointer by the request that read it; GUI thread.
struct HistoryDocument {
    bool flushCache = false;
    std::wstring generatedAt;
    std::int32_t hintCount = 0;
    // Document order; items without an id are left out.
    std::list<std::shared_ptr<HistoryItem>> items;
};

}  // namespace mdl::commhist
