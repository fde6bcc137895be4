#pragma once

#include <deque>
#include <map>
#include <memory>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/history/commhistoryaddress.h"
#include "engine/history/historyitemcontainer.h"
#include "engine/history/icommhistorymanager.h"

namespace mdl {

class ActionObject;
class AsyncExec;
class CommHistoryRequest;
class HistoryItemDataFetcher;
class IHttpAccount;
class IHttpManager;
class ISubscribingContactsCache;
class IUserAccount;
class IUserTicketManager;
class IVcardCache;
namespace commhist {
struct HistoryDocument;
}
namespace qmxapi {
class IApiRequestQueue;
}

// The account's communication history service. Its actions run one at a time, each as one
// CommHistoryRequest; the next starts on a short timer after the previous completed. A reply
// updates the items already stored in place, so the rows showing them see the server's changes.
// A failure keeps what is stored and shown and is reported through the action-failed signal.
// Media downloads run beside the queue, one per item, into the account's cache. Owned by the
// account, which starts and stops it; the account, HTTP manager, ticket manager and cache outlive
// it. GUI thread.
class CommHistoryManager final : public ICommHistoryManager, public Network::ServiceManager {
public:
    CommHistoryManager(IUserAccount& account, std::weak_ptr<IHttpManager> httpManager,
                       IUserTicketManager& tickets, IHttpAccount& httpAccount, IVcardCache& cache);
    ~CommHistoryManager() override;

    ItemPtr GetItem(const std::int64_t itemId) override;
    ItemList& GetItems(ItemList& items) override;
    int GetItemCount() override { return static_cast<int>(view_.size()); }
    int GetTotalItemCount() override { return static_cast<int>(store_.size()); }
    std::int64_t GetLatestItemId() override { return latestItemId_; }
    void ClearItems() override;
    void SetFilter(FilterState filter) override;
    FilterState GetFilter() override { return filter_; }

    bool Refresh(const std::int64_t fromId) override;
    bool MarkAllSeen() override;
    void MarkItemPlayed(const std::int64_t itemId) override;
    void DeleteItems(std::set<std::int64_t> itemIds) override;
    bool DeleteAllItems() override;
    void DeleteItem(const std::int64_t itemId) override;
    std::shared_ptr<SubscribingIndividualContact> CreateSubscription(const ItemPtr& item) override;

    boost::signals2::connection ConnectItemsChanged(ItemsChangedSlot slot) override;
    boost::signals2::connection ConnectActionFailed(ActionFailedSlot slot) override;
    void FetchItemData(const ItemPtr& item) override;
    bool IsFetchingItemData(const std::int64_t itemId) override;
    boost::signals2::connection ConnectItemDataFetched(ItemDataFetchedSlot slot) override;

protected:
    void DoStart() override;
    void DoStop() override;

private:
    using Container = commhist::HistoryItemContainer;

    bool Queue(std::shared_ptr<ActionObject> action);
    // Starts the front action; false when there is none or it was skipped or is a fetch.
    bool RunFront();
    bool RunDeleteItems(const std::set<std::int64_t>& itemIds);
    bool RunDeleteAll();
    // Makes the exchange the current request and sends it with `method`.
    void Send(const std::wstring& address, void (CommHistoryRequest::*method)(),
              std::function<void()> onSuccess);
    void Finish();
    void Fail(long status);
    // The queue's current request is done: drops it and the document it read.
    std::shared_ptr<commhist::HistoryDocument> TakeReply();

    void Merge(const commhist::HistoryDocument& document);
    // Takes a re-fetched item's fields into the stored object; true when its filter test may
    // have changed.
    bool Refresh(const ItemPtr& stored, const commhist::HistoryItem& fetched);
    void Relink(const commhist::HistoryDocument& document);
    bool Passes(const commhist::HistoryItem& item) const;
    ItemList ViewItems() const;
    void EmptyView(ItemList* removed);
    // The history resource of the account's current configuration.
    CommHistoryAddress Address() const;

    IUserAccount& account_;
    std::weak_ptr<IHttpManager> httpManager_;
    IUserTicketManager& tickets_;
    IHttpAccount& httpAccount_;
    IVcardCache& cache_;
    Container store_;
    Container view_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::deque<std::shared_ptr<ActionObject>> actions_;
    boost::signals2::signal<void(Action, long)> actionFailed_;
    boost::signals2::signal<void(const ItemList&, const ItemList&, const ItemList&)> itemsChanged_;
    boost::signals2::signal<void(const ItemPtr&, int, long)> itemDataFetched_;
    std::map<std::int64_t, std::shared_ptr<HistoryItemDataFetcher>> downloads_;
    std::map<std::int64_t, boost::signals2::scoped_connection> downloadConnections_;
    std::unique_ptr<CommHistoryRequest> request_;
    // Shares the parties' presence watches between the rows while the service runs.
    std::unique_ptr<ISubscribingContactsCache> partyContacts_;
    std::unique_ptr<AsyncExec> nextAction_;
    FilterState filter_ = FILTER_ALL;
    bool running_ = false;
    std::int64_t latestItemId_ = 0;
    std::int64_t fetchStartId_ = 0;
};

}  // namespace mdl
