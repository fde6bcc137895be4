/*
 * Keeps a local copy of the account's communication history and carries out fetch, mark and delete
 * actions on the server one at a time. Public calls append to `actions_`; RunFront sends the front
 * action, whose reply or failure handler ends in Finish, which pops it and schedules the next.
 * Fetch replies go through Merge into `store_`, which holds the known items, while `view_` holds
 * the same objects as far as the filter shows them. Listeners learn of changes as added, removed
 * and updated lists. DoStart must come first, since actions queued while stopped are dropped.
 */
#include "engine/history/commhistorymanager.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <vector>

#include "engine/contacts/subscribecacheimpl.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/remoteid.h"
#include "engine/core/subscribingindividualcontact.h"
#include "engine/history/actionobject.h"
#include "engine/history/commhistoryrequest.h"
#include "engine/history/historydocument.h"
#include "engine/history/historyitemdatafetcher.h"
#include "engine/rest/apirequestqueue.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"history");

using commhist::ByIdHash;
using commhist::HistoryItem;

// Merge's test for the view, not for what is fetched: an inbox fetch also asks for missed calls,
// which this keeps out of the view while the store takes them.
bool PassesFilter(ICommHistoryManager::FilterState filter, HistoryItem::ItemType type) {
    switch (filter) {
        case ICommHistoryManager::FILTER_MISSED: return type == HistoryItem::MISSED_CALL;
        case ICommHistoryManager::FILTER_INBOX:
            return type == HistoryItem::VOICEMAIL || type == HistoryItem::FAX ||
                   type == HistoryItem::RECORDING || type == HistoryItem::IM;
        default: return true;
    }
}

bool ByItemId(const std::shared_ptr<HistoryItem>& a, const std::shared_ptr<HistoryItem>& b) {
    return a->itemId < b->itemId;
}

// Compares objects, not ids. An expired link locks to null and would match a null `other`, so
// Relink checks its target before calling.
bool IsLinked(const HistoryItem& item, const std::shared_ptr<HistoryItem>& other) {
    return std::any_of(item.relatedItems.begin(), item.relatedItems.end(),
                       [&other](const auto& weak) { return weak.lock() == other; });
}

}  // namespace

CommHistoryManager::CommHistoryManager(IUserAccount& account,
                                       std::weak_ptr<IHttpManager> httpManager,
                                       IUserTicketManager& tickets, IHttpAccount& httpAccount,
                                       IVcardCache& cache)
    : account_(account),
      httpManager_(std::move(httpManager)),
      tickets_(tickets),
      httpAccount_(httpAccount),
      cache_(cache) {}

// The downloads' connections go first: a fetcher ending now must not reach this object.
CommHistoryManager::~CommHistoryManager() { downloadConnections_.clear(); }

// Searches the store rather than the view, so an item hidden by the filter is found too; null for
// an unknown id.
CommHistoryManager::ItemPtr CommHistoryManager::GetItem(const std::int64_t itemId) {
    const auto& byId = store_.get<ByIdHash>();
    const auto it = byId.find(itemId);
    return it == byId.end() ? nullptr : *it;
}

// Appends the filtered view to whatever `items` already holds and returns that same list.
CommHistoryManager::ItemList& CommHistoryManager::GetItems(ItemList& items) {
    items.insert(items.end(), view_.begin(), view_.end());
    return items;
}

// Drops the items without telling the listeners, and unlike DoStop leaves `latestItemId_` and the
// queue as they are.
void CommHistoryManager::ClearItems() {
    store_.clear();
    view_.clear();
}

// Read afresh for each action, so changed settings count from the next request on. Without
// settings the base is "//", which is what an empty URL, domain and user id would join to.
CommHistoryAddress CommHistoryManager::Address() const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? CommHistoryAddress(*settings) : CommHistoryAddress(std::wstring(L"//"));
}

// ---- service life ----

void CommHistoryManager::DoStart() {
    if (running_) return;
    running_ = true;
    partyContacts_ = std::make_unique<SubscribeCacheImpl>();
    queue_ = qmxapi::MakeApiRequestQueue(httpManager_, &tickets_);
}

// Forgets the items, the queued actions and the request under way, and reports the shown items as
// removed. The filter and running media downloads are left alone, so a later start keeps the
// filter.
void CommHistoryManager::DoStop() {
    if (!running_) return;
    partyContacts_.reset();
    // The request was built on `*queue_`, so it has to go before the queue does.
    request_.reset();
    queue_.reset();
    fetchStartId_ = 0;
    latestItemId_ = 0;
    actions_.clear();
    store_.clear();
    ItemList removed;
    EmptyView(&removed);
    if (!removed.empty()) itemsChanged_({}, removed, {});
    nextAction_.reset();
    running_ = false;
}

// ---- media downloads ----

void CommHistoryManager::FetchItemData(const ItemPtr& item) {
    // One download per item at a time: a second call for the same id is ignored until the first
    // has ended.
    if (!item || downloads_.contains(item->itemId) || !item->IsMedia()) return;
    auto fetcher = std::make_shared<HistoryItemDataFetcher>(httpAccount_, tickets_, cache_, item);
    downloadConnections_[item->itemId] = fetcher->Connect(
        [this](const std::shared_ptr<HistoryItemDataFetcher>& done, int transferCode, long status) {
            const ItemPtr fetched = done->GetItem();
            // Both entries go before the signal, so a slot already sees the id as not being
            // fetched and may start the download again. `fetched` is a copy of the pointer and
            // keeps the item alive meanwhile.
            downloads_.erase(fetched->itemId);
            downloadConnections_.erase(fetched->itemId);
            itemDataFetched_(fetched, transferCode, status);
        });
    // Only a fetcher that started is kept. One that did not start loses its connection again, so
    // the id stays free for another try.
    if (fetcher->Start()) {
        downloads_[item->itemId] = std::move(fetcher);
    } else {
        downloadConnections_.erase(item->itemId);
    }
}

bool CommHistoryManager::IsFetchingItemData(const std::int64_t itemId) {
    return downloads_.contains(itemId);
}

boost::signals2::connection CommHistoryManager::ConnectItemDataFetched(ItemDataFetchedSlot slot) {
    return itemDataFetched_.connect(std::move(slot));
}

// ---- the parties' presence ----

std::shared_ptr<SubscribingIndividualContact> CommHistoryManager::CreateSubscription(
    const ItemPtr& item) {
    // Each way out returns the subscription the item already has, possibly null; only a contact id
    // of the form user@domain gets a new one, watched as "sip:user@domain".
    const std::wstring& contactId = item->remoteParty.contactId;
    if (contactId.empty()) return item->subscription;
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << "Checking if we should create a subscription " << contactId;
    if (!orlisk::IsValidEmailAddress(contactId)) {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << "Dont create a subscription for " << contactId;
        return item->subscription;
    }
    // The contact cache exists only between DoStart and DoStop.
    if (!partyContacts_) return item->subscription;
    try {
        const sip::NameAddr address(orlisk::ToNarrowString(L"sip:" + contactId));
        item->subscription =
            partyContacts_->GetContact(account_, address, RemoteId(address, false));
    } catch (const std::exception& error) {
        // The server's id may still be no SIP address (a character the URI grammar refuses).
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << "CommHistoryManager: no presence watch for " << contactId << ": "
            << orlisk::Utf8ToWideString(error.what());
    }
    return item->subscription;
}

// ---- the action queue ----

bool CommHistoryManager::Refresh(const std::int64_t fromId) {
    return Queue(std::make_shared<ActionObject>(ACTION_FETCH, fromId));
}

bool CommHistoryManager::MarkAllSeen() {
    return Queue(std::make_shared<ActionObject>(ACTION_MARK_ALL_SEEN, 0));
}

void CommHistoryManager::MarkItemPlayed(const std::int64_t itemId) {
    Queue(std::make_shared<ActionItemsObject>(ACTION_MARK_PLAYED, std::set{itemId}));
}

void CommHistoryManager::DeleteItems(std::set<std::int64_t> itemIds) {
    Queue(std::make_shared<ActionItemsObject>(ACTION_DELETE, std::move(itemIds)));
}

bool CommHistoryManager::DeleteAllItems() {
    return Queue(std::make_shared<ActionObject>(ACTION_DELETE, 0));
}

void CommHistoryManager::DeleteItem(const std::int64_t itemId) { DeleteItems({itemId}); }

// Starts the action at once only if it is alone in the queue; otherwise it waits for Finish to
// reach it and the result is true. The front entry stays in place while its request runs, which is
// what keeps a second request from starting.
bool CommHistoryManager::Queue(std::shared_ptr<ActionObject> action) {
    if (!running_) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << "CommHistoryManager: stopped, action " << action->action << " dropped";
        return false;
    }
    actions_.push_back(std::move(action));
    return actions_.size() == 1 ? RunFront() : true;
}

bool CommHistoryManager::RunFront() {
    if (actions_.empty()) return false;
    // The copy keeps the action alive, and with it the `items` pointer into it, should the queue
    // be cleared while this runs.
    const auto front = actions_.front();
    // Null for a plain action. This is how one ACTION_DELETE means two things: with an item set it
    // deletes those items, without one it deletes all.
    const auto* items = dynamic_cast<const ActionItemsObject*>(front.get());
    const CommHistoryAddress address = Address();
    switch (front->action) {
        case ACTION_FETCH:
            // Merge needs the start id to tell a full fetch (0) from a partial one. A fetch sent
            // from here returns false, although it is under way.
            fetchStartId_ = front->itemId;
            Send(address.Fetch(filter_, front->itemId), &CommHistoryRequest::Get,
                 [this] { Merge(*TakeReply()); });
            return false;
        case ACTION_MARK_ALL_SEEN:
            if (view_.empty()) break;
            // `latestItemId_` is read when the action runs, not when it was queued, so a fetch
            // queued ahead of it has already raised the bound. Success changes no local flags;
            // they follow with the next fetch.
            Send(address.MarkAllSeen(latestItemId_), &CommHistoryRequest::Put, [this] {
                TakeReply();
                Finish();
            });
            return true;
        case ACTION_MARK_PLAYED:
            if (view_.empty() || !items) break;
            Send(address.MarkPlayed(items->itemIds), &CommHistoryRequest::Put, [this] {
                TakeReply();
                Finish();
            });
            return true;
        case ACTION_DELETE:
            if (items) return RunDeleteItems(items->itemIds);
            if (view_.empty()) break;
            return RunDeleteAll();
    }
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << "CommHistoryManager: action " << front->action << " skipped, nothing to do";
    // A skipped action has no reply to end it, so it must call Finish itself or the queue would
    // stand still.
    request_.reset();
    Finish();
    return false;
}

// Replaces the request object, so at most one exists. `method` picks the exchange (Get, Put or
// Delete); either outcome must lead to Finish, through `onSuccess` or through Fail.
void CommHistoryManager::Send(const std::wstring& address, void (CommHistoryRequest::*method)(),
                              std::function<void()> onSuccess) {
    request_.reset();
    request_ = std::make_unique<CommHistoryRequest>(
        *queue_, address, [onSuccess = std::move(onSuccess)](long) { onSuccess(); },
        [this](int, long status) { Fail(status); });
    ((*request_).*method)();
}

// The document is taken out before the request is destroyed, and the shared pointer then keeps it
// alive for the caller. Null when there is no request.
std::shared_ptr<commhist::HistoryDocument> CommHistoryManager::TakeReply() {
    auto document = request_ ? request_->GetDocument() : nullptr;
    request_.reset();
    return document;
}

void CommHistoryManager::Fail(long status) {
    TakeReply();
    const Action action = actions_.empty() ? ACTION_FETCH : actions_.front()->action;
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << "CommHistoryManager: action " << action << " failed with status " << status;
    // Store and view stay as they are: the list keeps showing what it had beside the failure.
    if (action == ACTION_FETCH) fetchStartId_ = 0;
    // The failed action is still at the front here, so an action queued by a slot only lines up
    // behind it and starts after Finish.
    actionFailed_(action, status);
    Finish();
}

// The next action goes through AsyncExec instead of being called here: it must not run before the
// pop below, or RunFront would send the finished action again. With a single entry left there is
// nothing to schedule.
void CommHistoryManager::Finish() {
    if (actions_.size() >= 2) {
        nextAction_ = std::make_unique<AsyncExec>([this] { RunFront(); }, 0, true);
    }
    if (!actions_.empty()) actions_.pop_front();
}

// ---- deleting ----

bool CommHistoryManager::RunDeleteItems(const std::set<std::int64_t>& itemIds) {
    // Linked items are deleted along with the given ones: if 7 is linked to 8, deleting 7 sends
    // ids 7 and 8 and reports both as removed. An id the store does not know is still sent, but
    // not reported.
    std::set<std::int64_t> ids = itemIds;
    ItemList removed;
    for (const std::int64_t id : itemIds) {
        const ItemPtr item = GetItem(id);
        if (!item) continue;
        removed.push_back(item);
        for (const auto& weak : item->relatedItems) {
            if (const auto related = weak.lock()) {
                removed.push_back(related);
                ids.insert(related->itemId);
            }
        }
    }
    Send(Address().DeleteItems(ids), &CommHistoryRequest::Delete, [this] {
        TakeReply();
        // Queued before Finish, while the delete is still at the front, so it cannot start early.
        // The queue goes from delete, fetch from earliest, fetch from 0 to the two fetches.
        Refresh(0);
        Finish();
    });
    // Listeners drop the items right away, without waiting for the server; `store_` and `view_`
    // are not touched here.
    itemsChanged_({}, removed, {});
    if (!removed.empty()) {
        // Looks for the earliest start time, not the lowest id; on a tie the first one found
        // stays. The fetch from that item waits behind the delete.
        ItemPtr earliest = removed.front();
        for (const auto& item : removed) {
            if (item->startTime < earliest->startTime) earliest = item;
        }
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << "HistoryManager: Call Refresh() starting from  Item" << earliest->itemId;
        Refresh(earliest->itemId);
    }
    return true;
}

// Unlike the deletion of single items, nothing changes locally until the server has answered. The
// store is then emptied whole, whatever the filter, so entries of other types return only with a
// later fetch.
bool CommHistoryManager::RunDeleteAll() {
    Send(Address().DeleteAll(filter_, latestItemId_), &CommHistoryRequest::Delete, [this] {
        TakeReply();
        store_.clear();
        ItemList removed;
        EmptyView(&removed);
        // With FILTER_ALL an already empty view sends no signal; with another filter the listeners
        // are told even then.
        if (!removed.empty() || filter_ != FILTER_ALL) itemsChanged_({}, removed, {});
        Finish();
    });
    return true;
}

// ---- merging a fetch ----

void CommHistoryManager::Merge(const commhist::HistoryDocument& document) {
    const auto started = std::chrono::steady_clock::now();
    ItemList added, removed, updated;
    // Only a flush or a full, unfiltered fetch proves that a missing item is gone; a partial or
    // filtered reply leaves out items that still exist. With 1, 2 and 3 stored and a full reply of
    // 2, 3 and 4, item 1 is removed, 2 and 3 are refreshed and 4 is new.
    if (document.flushCache || (fetchStartId_ == 0 && filter_ == FILTER_ALL)) {
        if (!store_.empty()) {
            std::unordered_set<std::int64_t> kept(document.items.size());
            for (const auto& item : document.items) kept.insert(item->itemId);
            for (const auto& item : store_) {
                if (!kept.contains(item->itemId)) removed.push_back(item);
            }
            removed.sort(ByItemId);
        }
        // Counted anew from the reply, so a removed newest item no longer sets the bound; a
        // partial fetch can only raise it.
        latestItemId_ = 0;
    }
    fetchStartId_ = 0;
    for (const auto& item : removed) {
        store_.get<ByIdHash>().erase(item->itemId);
        view_.get<ByIdHash>().erase(item->itemId);
    }
    // Room for every item of the reply at once, rather than growing the tables item by item.
    store_.get<ByIdHash>().reserve(store_.size() + document.items.size());
    // The reply's items the store did not have, held by the document meanwhile.
    std::vector<const ItemPtr*> fresh;
    fresh.reserve(document.items.size());
    for (const auto& item : document.items) {
        latestItemId_ = std::max(latestItemId_, item->itemId);
        if (const ItemPtr stored = GetItem(item->itemId)) {
            const bool moved = Refresh(stored, *item);
            const bool shown = view_.get<ByIdHash>().count(item->itemId) != 0;
            // A changed type may move an item into or out of the filter's view.
            if (moved && shown && !Passes(*stored)) {
                view_.get<ByIdHash>().erase(item->itemId);
                removed.push_back(stored);
            } else if (moved && !shown && Passes(*stored)) {
                view_.push_back(stored);
                added.push_back(stored);
            } else if (shown) {
                // An item that was hidden and stays hidden lands in none of the three lists,
                // though its stored data has been refreshed.
                updated.push_back(stored);
            }
        } else {
            store_.push_back(item);
            fresh.push_back(&item);
        }
    }
    // Has to wait until every item of the reply is in the store, since a link may point to one
    // further down, and has to precede the signal, so that slots see the finished links.
    Relink(document);
    view_.get<ByIdHash>().reserve(view_.size() + fresh.size());
    for (const ItemPtr* fetched : fresh) {
        const ItemPtr& item = *fetched;
        if (!Passes(*item)) continue;
        view_.push_back(item);
        added.push_back(item);
    }
    // Sent even when all three lists are empty. The fetch is still at the front of the queue, so a
    // refresh asked for by a slot waits its turn.
    itemsChanged_(added, removed, updated);
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << "===== It took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
               .count()
        << " ms to merge " << document.items.size() << " items";
    Finish();
}

// Writes into the existing object, which store, view and links share, so all of them see the new
// data. Subscription, links and `hasMediaItem` are not copied; Relink sees to the last two.
// Returns whether the type changed, which is when the item may have to enter or leave the view.
bool CommHistoryManager::Refresh(const ItemPtr& stored, const HistoryItem& fetched) {
    const bool typeChanged = stored->itemType != fetched.itemType;
    // The containers index items by id alone, which a refresh keeps.
    HistoryItem& item = *stored;
    item.duration = fetched.duration;
    item.isSeen = fetched.isSeen;
    item.isPlayed = fetched.isPlayed;
    item.callItemId = fetched.callItemId;
    item.itemType = fetched.itemType;
    item.startTime = fetched.startTime;
    item.url = fetched.url;
    item.click2CallUrl = fetched.click2CallUrl;
    item.remoteParty = fetched.remoteParty;
    return typeChanged;
}

// The reply's links join reply objects, but the store keeps its own object for an item it had:
// the links are carried over to the stored objects, and links a stored item had stay.
void CommHistoryManager::Relink(const commhist::HistoryDocument& document) {
    for (const auto& item : document.items) {
        if (item->relatedItems.empty()) continue;
        const ItemPtr stored = GetItem(item->itemId);
        // Copied first, because `stored` may be the reply's own object, whose list the next line
        // clears.
        const auto links = item->relatedItems;
        // A new item's links may point to reply objects the store did not take, so they are
        // rebuilt by id. If 5 was stored and the reply links 5 and 6, the new 6 ends up linked to
        // the stored 5, not to the reply's copy.
        if (stored == item) stored->relatedItems.clear();
        stored->hasMediaItem = stored->hasMediaItem || item->hasMediaItem;
        for (const auto& weak : links) {
            const auto related = weak.lock();
            // A link whose target has expired or is not in the store is dropped.
            const ItemPtr target = related ? GetItem(related->itemId) : nullptr;
            if (target && !IsLinked(*stored, target)) stored->relatedItems.push_back(target);
        }
    }
}

bool CommHistoryManager::Passes(const HistoryItem& item) const {
    return PassesFilter(filter_, item.itemType);
}

// ---- filtering ----

void CommHistoryManager::SetFilter(FilterState filter) {
    // Works on the local store first, so the list changes at once, and leaves it to the fetch at
    // the end to bring what the store lacks. While stopped the filter is still taken and only the
    // fetch is dropped.
    if (filter == filter_) return;
    filter_ = filter;
    Container shown;
    if (filter == FILTER_MISSED || filter == FILTER_INBOX) {
        // The missed calls in the order they arrived; the inbox's media items by id.
        std::vector<ItemPtr> picked;
        for (const auto& item : store_) {
            if (filter == FILTER_MISSED ? item->itemType == HistoryItem::MISSED_CALL
                                        : item->IsMedia()) {
                picked.push_back(item);
            }
        }
        if (filter == FILTER_INBOX) std::sort(picked.begin(), picked.end(), ByItemId);
        shown.insert(shown.end(), picked.begin(), picked.end());
    } else {
        // Copies the container but not the items: the view goes on sharing its objects with the
        // store.
        shown = store_;
    }
    ItemList added, removed, updated;
    auto& viewById = view_.get<ByIdHash>();
    // The view is changed by difference instead of being replaced, so listeners get exact lists.
    // Going from all to missed calls with a missed call 1 and a voicemail 2 shown reports 2 as
    // removed and 1 as updated.
    for (auto it = view_.begin(); it != view_.end();) {
        if (shown.get<ByIdHash>().count((*it)->itemId) != 0) {
            ++it;
            continue;
        }
        ORLISK_LOG(g_channel, orlisk::sev::debug) << "Remove item " << (*it)->itemId;
        removed.push_back(*it);
        // Erasing yields the next position; advancing the old iterator would be invalid. The item
        // itself stays in the store for a later filter.
        it = view_.erase(it);
    }
    for (const auto& item : shown.get<ByIdHash>()) {
        if (viewById.count(item->itemId) != 0) {
            updated.push_back(item);
        } else {
            added.push_back(item);
            view_.push_back(item);
        }
    }
    for (const auto& item : view_) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << "Filtered item id: " << item->itemId << ", type " << item->itemType;
    }
    itemsChanged_(added, removed, updated);
    Refresh(0);
}

// Appends the shown items to `removed` before clearing, as they could not be listed afterwards;
// with null it only clears. The store is left to the caller.
void CommHistoryManager::EmptyView(ItemList* removed) {
    if (removed) removed->insert(removed->end(), view_.begin(), view_.end());
    view_.clear();
}

boost::signals2::connection CommHistoryManager::ConnectItemsChanged(ItemsChangedSlot slot) {
    return itemsChanged_.connect(std::move(slot));
}

boost::signals2::connection CommHistoryManager::ConnectActionFailed(ActionFailedSlot slot) {
    return actionFailed_.connect(std::move(slot));
}

}  // namespace mdl
