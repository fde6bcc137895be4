#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include "engine/history/historyitem.h"

namespace mdl::commhist {

namespace detail {
struct ItemIdOf {
    using result_type = std::int64_t;
    std::int64_t operator()(const std::shared_ptr<HistoryItem>& item) const { return item->itemId; }
};
struct ItemTypeOf {
    using result_type = HistoryItem::ItemType;
    HistoryItem::ItemType operator()(const std::shared_ptr<HistoryItem>& item) const {
        return item->itemType;
    }
};
struct InboxKeyOf {
    using result_type = std::pair<bool, std::int64_t>;
    result_type operator()(const std::shared_ptr<HistoryItem>& item) const {
        return {item->IsMedia(), item->itemId};
    }
};
}  // namespace detail

// Index tags of HistoryItemContainer.
struct ByArrival {};
struct ById {};
struct ByIdHash {};
struct ByType {};
struct ByInbox {};

// History items unique by id, by arrival order, id, type and inbox-then-id. The history
// service's store and view are each one; they share the item objects. An item whose type changes
// must be re-indexed with modify() in every container that holds it. GUI thread.
using HistoryItemContainer = boost::multi_index_container<
    std::shared_ptr<HistoryItem>,
    boost::multi_index::indexed_by<
        boost::multi_index::sequenced<boost::multi_index::tag<ByArrival>>,
        boost::multi_index::ordered_unique<boost::multi_index::tag<ById>, detail::ItemIdOf>,
        boost::multi_index::hashed_unique<boost::multi_index::tag<ByIdHash>, detail::ItemIdOf>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByType>, detail::ItemTypeOf>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByInbox>,
                                               detail::InboxKeyOf>>>;

}  // namespace mdl::commhist
