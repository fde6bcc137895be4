#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/icontactsearch.h"
#include "engine/history/icommhistorymanager.h"
#include "history/historyservices.h"
#include "history/imediaplayer.h"
#include "toolkit/virtuallistwindow.h"

namespace mdl {
class AsyncExec;
class UserAccountEvent;
class ZiruDerItem;
}  // namespace mdl

namespace mdl::contact {
class ContactDocument;
}

namespace gui {

class CommHistoryEntry;
class ContactLookupQueue;

// The scrolled list of the history tab: one entry per item of the history service's filtered
// view, newest item id on top, in a virtual list so that tens of thousands of items cost only
// the row windows in view. It follows the service's items-changed signal, shows the filter's
// empty text, polls the service at the provisioned call-log interval while started, shows a
// failed history action on its own status card, and looks the rows' numbers up in the local
// contacts one at a time, keeping what it found for as long as it is started. Made and started
// by the history panel; a child window of it. GUI thread only.
class CommHistoryListWindow : public VirtualListWindow {
public:
    using ItemPtr = mdl::ICommHistoryManager::ItemPtr;
    using ItemList = mdl::ICommHistoryManager::ItemList;
    using Results = mdl::IContactSearch::Results;
    using LookupSlot =
        std::function<void(const std::wstring& number, unsigned total, const Results& contacts)>;
    // Makes a row window for the list (the rows show an entry's item with their controls).
    using RowMaker = std::function<VirtualListItem*(CommHistoryListWindow& list)>;

    static constexpr int kDefaultRefreshMs = 10000;

    CommHistoryListWindow(wxWindow* parent, std::shared_ptr<IMediaPlayer> player,
                          const HistoryServices& services, RowMaker makeRow,
                          wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize, long style = 0,
                          const wxString& name = "CommHistoryListWindow");
    ~CommHistoryListWindow() override;

    // The tab was shown: rows for the service's view, a full fetch, polling.
    void Start();
    // The tab was left: everything is marked seen, the rows, the store and the found contacts
    // go, polling stops.
    void Stop();
    bool IsActive() const { return active_; }
    void FocusFirstShownRow();

    // The result of the local lookup of `number` goes to `slot`; one lookup serves every
    // caller waiting for the number.
    boost::signals2::connection RequestLocalLookup(const std::wstring& number, LookupSlot slot);
    // The contact found for the number while started; empty when none was.
    Results GetCachedLookup(const std::wstring& number) const;
    // The name a row shows for its item: the item's display name, else the contact found for
    // its number, else the number (and the entry asks for a lookup, then shows what it finds).
    std::wstring TitleOf(CommHistoryEntry& entry);

    // Without a destination from the server, the item's party is called at its number on the
    // provisioned domain, else as "sip:" and its contact id (written into the item).
    void DeriveDestination(mdl::commhist::HistoryItem& item) const;
    // The first time an entry shows: the party's presence-watching contact (for a contact id
    // that is a user's address), else the personal contact's state (for any other contact id).
    void WatchParty(CommHistoryEntry& entry);
    // Every entry of the contact learns its new state; their rows show it.
    void DistributeContactState(const std::wstring& contactId, const std::wstring& state,
                                bool favourite);
    // A contact was created for `number`: every entry with that number takes it.
    void DistributeContactDocument(const mdl::contact::ContactDocument& document,
                                   const std::wstring& number);
    // The state of the user's list member whose entity is "sip:" and the contact id; false when
    // none is, or it says nothing yet.
    bool LookupListContactState(const std::wstring& contactId, std::wstring& state) const;
    // Downloads a fax document, then opens it; the entry's rows show the download.
    void StartFaxDownload(CommHistoryEntry& entry);
    // Opens the downloaded fax document with the desktop's program for PDF documents; anything
    // else than a PDF document is not handed on.
    void OpenFax(CommHistoryEntry& entry);

    // The entry's row texts stay laid out while it is among the last entries shown; the oldest
    // entries' texts are let go, so scrolling through every item keeps a few hundred.
    void KeepLaidOut(CommHistoryEntry& entry);
    static constexpr std::size_t kLaidOutEntries = 200;

    // The entry showing the item with that id; none when the item has no row.
    CommHistoryEntry* FindEntry(std::int64_t itemId) const;
    const std::shared_ptr<IMediaPlayer>& GetMediaPlayer() const { return mediaPlayer_; }
    const HistoryServices& GetServices() const { return services_; }
    // The text of the list's status card; empty while it shows none.
    std::wstring GetStatusText() const;

    // Whether the item is shown in a row of its own under the filter: under FILTER_ALL a call
    // is shown through the voicemail, fax or recording that names it.
    static bool GetsRow(const mdl::commhist::HistoryItem& item,
                        mdl::ICommHistoryManager::FilterState filter);
    // Newest item id first.
    static bool CompareRows(const ListEntry* a, const ListEntry* b);

    // A click makes a row current and expanded; a click on the current row folds or unfolds it.
    void OnItemClicked(ListItem* item) override;

protected:
    VirtualListItem* CreateRowWindow() override;
    // A row is as tall as a row window showing an item of its kind, expanded when selected.
    int GetEntryHeight(const ListEntry& entry) const override;

private:
    void OnHistoryItemsUpdated(const ItemList& added, const ItemList& removed,
                               const ItemList& updated);
    void OnActionError(mdl::ICommHistoryManager::Action action, long status);
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);
    void OnAnswerPlaceTypeChanged();
    void OnFaxDownloaded(CommHistoryEntry& entry, const ItemPtr& done, long status);
    void PostFaxFailure(const mdl::commhist::HistoryItem& item, const std::wstring& reason);
    void OnPersonalContactDeleted(const std::wstring& id);
    void OnRefreshTimer();
    void OnHistoryItemsAdded(const ItemList& items);
    void RemoveItemRows(const ItemList& items);
    void UpdateItemRows(const ItemList& items);
    std::unique_ptr<ListEntry> MakeEntry(const ItemPtr& item);
    void ShowEmptyText();
    void ClearEmptyText();
    void ShowEmptyTextByCount();
    void ScheduleRefresh();
    void CloseStatusCard();
    // Heights follow the selection: a selected row is measured expanded.
    void Reshape(ListEntry* entry);
    // Every row window showing an entry shows it anew.
    void ReshowRows();
    // The row windows a view full of folded rows needs, with the margins, are made as the list
    // fills: a page down that needed one more window took twice as long as the others.
    void ReserveRowWindowsForView();

    HistoryServices services_;
    mdl::ICommHistoryManager& historyManager_;
    RowMaker makeRow_;
    std::unique_ptr<mdl::AsyncExec> refreshTimer_;
    std::unique_ptr<mdl::AsyncExec> fillTimer_;
    std::unique_ptr<ContactLookupQueue> lookups_;
    std::vector<boost::signals2::scoped_connection> connections_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> sharedConnections_;
    // Item id to the entry showing it (owned by the list's model).
    std::unordered_map<std::int64_t, CommHistoryEntry*> itemRows_;
    // The item ids of the entries whose texts are laid out, oldest first (some may be gone).
    std::deque<std::int64_t> laidOut_;
    bool active_ = false;
    long lastActionError_ = 0;
    std::unique_ptr<mdl::ZiruDerItem> statusCard_;
    // Shares the parties' presence contacts and keeps them a while after their rows went.
    std::shared_ptr<IMediaPlayer> mediaPlayer_;
    // Measures the rows' heights by kind, folded and expanded; never shows an entry for long.
    VirtualListItem* measureRow_ = nullptr;
    mutable std::map<std::pair<int, bool>, int> heights_;
};

}  // namespace gui
