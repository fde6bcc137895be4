#pragma once

#include <cstdint>
#include <memory>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include "engine/history/historyitem.h"

namespace mdl::commhist {

namespace detail {
struct ItemIdOf {
    using result_type = std::int64_t;
    std::int64_t operator()(const std::shared_ptr<HistoryItem>& item) const { return item->itemId; }
};
}  // namespace detail

// Index tags of HistoryItemContainer.
struct ByArrival {};
struct ByIdHash {};

// History items unique by id, in arrival order. The history service's store and view are each one;
// they share the item objects. Orders by type or by id are made when the filter changes: a reply
// of thousands of items would otherwise pay an ordered index per order and item on every load.
// GUI thread.
using HistoryItemContainer = boost::multi_index_container<
    std::shared_ptr<HistoryItem>,
    boost::multi_index::indexed_by<
        boost::multi_index::sequenced<boost::multi_index::tag<ByArrival>>,
        boost::multi_index::hashed_unique<boost::multi_index::tag<ByIdHash>, detail::ItemIdOf>>>;

}  // namespace mdl::commhist
