#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>

#include <boost/signals2/connection.hpp>

#include "engine/history/historyitem.h"

namespace mdl {

class SubscribingIndividualContact;

// The account's communication history, kept in step with the server's history resource: a store
// of every item received and a view of those that pass the current filter, and a queue of server
// actions that run one after the other. Nothing is fetched unless a caller asks. Used on the GUI
// thread; signals are raised synchronously inside the call or completion that causes them.
class ICommHistoryManager {
public:
    enum FilterState { FILTER_ALL = 0, FILTER_MISSED = 1, FILTER_INBOX = 2 };
    enum Action {
        ACTION_FETCH = 0,
        ACTION_MARK_ALL_SEEN = 1,
        ACTION_MARK_PLAYED = 2,
        ACTION_DELETE = 3,
    };

    using ItemPtr = std::shared_ptr<commhist::HistoryItem>;
    using ItemList = std::list<ItemPtr>;
    using ItemsChangedSlot = std::function<void(const ItemList& added, const ItemList& removed,
                                                const ItemList& updated)>;
    using ActionFailedSlot = std::function<void(Action action, long status)>;
    // status: the HTTP status, or -1 when the cache could not keep the media.
    using ItemDataFetchedSlot =
        std::function<void(const ItemPtr& item, int transferCode, long status)>;

    virtual ~ICommHistoryManager() = default;

    // The stored item with that id; empty when none.
    virtual ItemPtr GetItem(const std::int64_t itemId) = 0;
    // Appends the view's items in the order they entered it.
    virtual ItemList& GetItems(ItemList& items) = 0;
    virtual int GetItemCount() = 0;
    virtual int GetTotalItemCount() = 0;
    // The highest item id received.
    virtual std::int64_t GetLatestItemId() = 0;
    // Empties store and view without a signal.
    virtual void ClearItems() = 0;
    // Rebuilds the view for `filter` from the store, then fetches the whole history again.
    virtual void SetFilter(FilterState filter) = 0;
    virtual FilterState GetFilter() = 0;

    // The queueing operations do nothing while the service is stopped. Those with a result give
    // false then, true when the action waits behind another, and otherwise whether the action was
    // sent at once (a fetch always gives false).
    virtual bool Refresh(const std::int64_t fromId) = 0;
    virtual bool MarkAllSeen() = 0;
    virtual void MarkItemPlayed(const std::int64_t itemId) = 0;
    virtual void DeleteItems(std::set<std::int64_t> itemIds) = 0;
    // Deletes everything the current filter shows.
    virtual bool DeleteAllItems() = 0;
    virtual void DeleteItem(const std::int64_t itemId) = 0;

    // Downloads a voicemail, recording or fax item's media into the account's cache; does
    // nothing for other items or while that item's download runs. Every download that starts
    // ends with one item-data-fetched signal, also after the service stopped.
    virtual void FetchItemData(const ItemPtr& item) = 0;
    virtual bool IsFetchingItemData(const std::int64_t itemId) = 0;

    // The presence-watching contact of the item's party, kept in the item; empty for a party
    // with no SIP address of its own (a plain number) and while the service is stopped.
    virtual std::shared_ptr<SubscribingIndividualContact> CreateSubscription(
        const ItemPtr& item) = 0;

    virtual boost::signals2::connection ConnectItemsChanged(ItemsChangedSlot slot) = 0;
    virtual boost::signals2::connection ConnectActionFailed(ActionFailedSlot slot) = 0;
    virtual boost::signals2::connection ConnectItemDataFetched(ItemDataFetchedSlot slot) = 0;
};

}  // namespace mdl
