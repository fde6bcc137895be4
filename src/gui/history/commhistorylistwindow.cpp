/*
 * Keeps one entry per history item, hands the entries to a virtual list and fills them from the
 * history manager. Start asks the manager for items and arms a refresh timer; answers come back
 * through OnHistoryItemsUpdated or OnActionError, and both arm the timer again while the window is
 * active. The entries belong to the base list, while itemRows_ maps item ids to bare pointers to
 * them, so an id has to leave the map before its entry is destroyed. Row windows come and go with
 * scrolling, so late answers about contacts, names and faxes are stored in the entry or its item
 * first and then shown if a row has it.
 */
#include "history/commhistorylistwindow.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <utility>

#include <gio/gio.h>
#include <glib.h>
#include <wx/intl.h>
#include <boost/algorithm/string/replace.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/contactdocument.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/icontactmanager.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/addressutils.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/ivcardcache.h"
#include "engine/core/useraccountevent.h"
#include "history/commhistoryentry.h"
#include "history/contactlookupqueue.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/virtuallistitem.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_historyListChannel(L"gui");

using mdl::ICommHistoryManager;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Gives null for a null pointer as well as for an entry of another type, so callers need one check
// for both.
const CommHistoryEntry* AsEntry(const ListEntry* entry) {
    return dynamic_cast<const CommHistoryEntry*>(entry);
}

}  // namespace

// Each callback connected here captures this, which is why the connections are kept in two lists
// that the destructor empties before it takes anything else apart but the timers. Without an
// account the window still follows the history manager, but nothing makes it reshow rows for
// transfers, contact lists or settings.
CommHistoryListWindow::CommHistoryListWindow(wxWindow* parent, std::shared_ptr<IMediaPlayer> player,
                                             const HistoryServices& services, RowMaker makeRow,
                                             wxWindowID id, const wxPoint& position,
                                             const wxSize& size, long style, const wxString& name)
    : VirtualListWindow(parent, id, position, size, style, name),
      services_(services),
      historyManager_(*services.history),
      makeRow_(std::move(makeRow)),
      statusCard_(std::make_unique<mdl::ZiruDerItem>(services.cards, mdl::ZiruDerItemType::Notice,
                                                     mdl::ZiruDerCloseMode::Default)),
      mediaPlayer_(std::move(player)) {
    SetOrderFunction(&CommHistoryListWindow::CompareRows);
    // An empty makeContactSearch gives the queue a null search instead of calling an empty
    // function, which would throw.
    lookups_ = std::make_unique<ContactLookupQueue>(
        services_.makeContactSearch ? services_.makeContactSearch() : nullptr);
    connections_.emplace_back(historyManager_.ConnectItemsChanged(
        [this](const ItemList& added, const ItemList& removed, const ItemList& updated) {
            OnHistoryItemsUpdated(added, removed, updated);
        }));
    connections_.emplace_back(historyManager_.ConnectActionFailed(
        [this](ICommHistoryManager::Action action, long status) {
            OnActionError(action, status);
        }));
    if (services_.account != nullptr) {
        // Rows follow the call waiting for a transfer target, the user's list and the
        // provisioned activities.
        mdl::IAppStateManager& appState = services_.account->GetAppStateManager();
        sharedConnections_.push_back(appState.ConnectTransferCallSet([this] { ReshowRows(); }));
        sharedConnections_.push_back(appState.ConnectTransferCallCleared([this] { ReshowRows(); }));
        if (mdl::IContactListManager* lists = services_.account->GetContactListManager()) {
            sharedConnections_.push_back(lists->ConnectRemoteContactsChanged(
                [this](const auto&, const auto&) { ReshowRows(); }));
        }
        sharedConnections_.push_back(services_.account->GetRemoteSettingsManager()->ConnectUpdated(
            [this](const auto&, const auto&, auto*) { ReshowRows(); }));
        if (mdl::contact::IContactManager* contacts = services_.account->GetContactManager()) {
            connections_.emplace_back(contacts->ConnectPersonalContactDeleted(
                [this](const std::wstring& id) { OnPersonalContactDeleted(id); }));
        }
        sharedConnections_.push_back(services_.account->ConnectOnEvent(
            [this](std::shared_ptr<mdl::UserAccountEvent> event) { OnUserAccountEvent(event); }));
        sharedConnections_.push_back(services_.account->GetSettingsManager()->ConnectSettingChanged(
            L"/advanced-call-options/answer-place-type", [this] { OnAnswerPlaceTypeChanged(); }));
    }
    // When another entry becomes current its place is taken again, since a row's look and height
    // may change with it.
    ConnectCurrentItemChanged([this](ListEntry* entry) { Reshape(entry); });
}

// Timers and connections go first, so that no callback can reach the window while its entries are
// being removed. The lookup queue goes after RemoveAllItems because entries hold connections to
// requests made through it.
CommHistoryListWindow::~CommHistoryListWindow() {
    refreshTimer_.reset();
    fillTimer_.reset();
    connections_.clear();
    sharedConnections_.clear();
    statusCard_.reset();
    // The entries' requests and questions go before the services they hold.
    RemoveAllItems();
    // The entries go with the base, after the rows that show them.
    lookups_.reset();
}

// Puts the larger item id first: with a at 12 and b at 9 the answer is true, the other way round
// false. Equal ids give false both ways, as a strict ordering needs, and so does a pair in which
// either one is not a history entry.
bool CommHistoryListWindow::CompareRows(const ListEntry* a, const ListEntry* b) {
    const CommHistoryEntry* first = AsEntry(a);
    const CommHistoryEntry* second = AsEntry(b);
    if (first == nullptr || second == nullptr) return false;
    return first->GetItem()->itemId > second->GetItem()->itemId;
}

// In the unfiltered log an item with a media item attached gets no row; under every other filter
// each item gets one. Adding and updating both ask here, so the two agree on which items are
// shown.
bool CommHistoryListWindow::GetsRow(const mdl::commhist::HistoryItem& item,
                                    ICommHistoryManager::FilterState filter) {
    return filter != ICommHistoryManager::FILTER_ALL || !item.hasMediaItem;
}

VirtualListItem* CommHistoryListWindow::CreateRowWindow() { return makeRow_(*this); }

// Heights are measured once for each pair of item type and selected state and then taken from
// heights_, so two items of one type are taken to be equally high. A row whose height depended on
// anything else, such as the length of a name, would get the height of the first one measured.
int CommHistoryListWindow::GetEntryHeight(const ListEntry& entry) const {
    const CommHistoryEntry* history = AsEntry(&entry);
    if (history == nullptr) return 0;
    const std::pair<int, bool> key{history->GetItem()->itemType, entry.IsSelected()};
    const auto known = heights_.find(key);
    if (known != heights_.end()) return known->second;
    auto* self = const_cast<CommHistoryListWindow*>(this);
    // One hidden row is made on first need and used for all measuring. It is a child of the list
    // like the shown rows, so ReshowRows has to pass over it by name.
    if (measureRow_ == nullptr) {
        self->measureRow_ = self->makeRow_(*self);
        measureRow_->Hide();
    }
    // The entry is bound before it is shown and selected, because the best size is that of the
    // filled row. Afterwards the row is unselected and unbound, so that it keeps no pointer to an
    // entry that may be removed later. The height is at least 1, which keeps a later division by
    // it from dividing by zero.
    measureRow_->SetEntry(const_cast<ListEntry*>(&entry));
    measureRow_->ShowEntry(entry);
    measureRow_->SetSelected(entry.IsSelected());
    const int height = std::max(1, measureRow_->GetBestSize().y);
    measureRow_->SetSelected(false);
    measureRow_->SetEntry(nullptr);
    heights_[key] = height;
    return height;
}

// The window has to be active before anything else happens, since adding rows and arming the timer
// both do nothing while it is not. Items the manager already holds are shown from a timer with no
// delay, after this call has returned; with none at hand the manager is asked again from its
// latest id.
void CommHistoryListWindow::Start() {
    active_ = true;
    lastActionError_ = 0;
    historyManager_.Refresh(0);
    ScheduleRefresh();
    ItemList items;
    historyManager_.GetItems(items);
    if (items.empty()) {
        historyManager_.Refresh(historyManager_.GetLatestItemId());
        return;
    }
    fillTimer_ = std::make_unique<mdl::AsyncExec>(
        [this, items] { OnHistoryItemsUpdated(items, {}, {}); }, 0, true);
}

// The window turns inactive before the manager's items are cleared, so a change reported by that
// clearing adds no rows and arms no timer. The map is emptied before RemoveAllItems destroys the
// entries it points to. Items are marked seen while the manager still has them.
void CommHistoryListWindow::Stop() {
    CloseStatusCard();
    active_ = false;
    historyManager_.MarkAllSeen();
    refreshTimer_.reset();
    fillTimer_.reset();
    itemRows_.clear();
    laidOut_.clear();
    historyManager_.ClearItems();
    lookups_->ForgetFound();
    RemoveAllItems();
}

void CommHistoryListWindow::FocusFirstShownRow() {
    if (GetItemCount() > 0) SetCurrentItem(GetItem(0));
}

// The first click on a row makes it current, and a click on the row that is already current opens
// or closes it. Opening changes the key under which GetEntryHeight finds the height, hence the
// Reshape at the end.
void CommHistoryListWindow::OnItemClicked(ListItem* item) {
    auto* row = dynamic_cast<VirtualListItem*>(item);
    ListEntry* entry = row != nullptr ? row->GetEntry() : nullptr;
    if (entry == nullptr) return;
    if (!entry->IsCurrent()) {
        SetCurrentItem(entry);
        return;
    }
    row->TakeFocus(true);
    SelectItem(entry, !entry->IsSelected());
    Reshape(entry);
}

void CommHistoryListWindow::Reshape(ListEntry* entry) {
    // Taking the entry's place again measures every entry shown anew.
    if (entry != nullptr) ItemChanged(entry);
}

// The pointer is borrowed from the list, and null means that the item has no row under the present
// filter or has not been added.
CommHistoryEntry* CommHistoryListWindow::FindEntry(std::int64_t itemId) const {
    const auto found = itemRows_.find(itemId);
    return found == itemRows_.end() ? nullptr : found->second;
}

// The caller gets the ownership and has to pass the entry on to the list, while the map already
// points to it. Callers check first that the id is not in the map, as a second entry would take
// the place of the first there and leave it in the list unreachable.
std::unique_ptr<ListEntry> CommHistoryListWindow::MakeEntry(const ItemPtr& item) {
    // The party's presence-watching contact comes with the rows.
    auto entry = std::make_unique<CommHistoryEntry>(item, nullptr);
    CommHistoryEntry* shown = entry.get();
    // The handler may hold the bare pointer because it is stored in the very entry it points to.
    // An entry scrolled out of view has no row window, and then nothing needs drawing: it is shown
    // with its new state when a row is next bound to it.
    entry->SetChangedHandler([this, shown] {
        if (VirtualListItem* row = GetRowWindow(shown)) {
            row->ShowEntry(*shown);
            row->Layout();
            row->Refresh();
        }
    });
    itemRows_[item->itemId] = shown;
    return entry;
}

// Removal comes before adding because OnHistoryItemsAdded skips ids that still have an entry: an
// item in both lists would otherwise lose its old row and get no new one. The freezer covers all
// three steps, so the list is drawn once with the final rows.
void CommHistoryListWindow::OnHistoryItemsUpdated(const ItemList& added, const ItemList& removed,
                                                  const ItemList& updated) {
    const auto start = Clock::now();
    CloseStatusCard();
    fillTimer_.reset();
    {
        const WindowFreezer freezer(this, true);
        RemoveItemRows(removed);
        // All three times count from the same start, so they add up: 0.2 after removing and 0.5
        // after adding means that adding took 0.3 seconds.
        ORLISK_LOG(g_historyListChannel, orlisk::sev::debug)
            << L"===== It took to remove " << SecondsSince(start);
        OnHistoryItemsAdded(added);
        ORLISK_LOG(g_historyListChannel, orlisk::sev::debug)
            << L"===== It took to add " << SecondsSince(start);
        UpdateItemRows(updated);
        ORLISK_LOG(g_historyListChannel, orlisk::sev::debug)
            << L"===== It took to update " << SecondsSince(start);
    }
    // After a failed action a count of zero does not prove that the log is empty, so no text
    // claims it. The error counts for one update and is then forgotten.
    if (lastActionError_ != 0)
        ClearEmptyText();
    else
        ShowEmptyTextByCount();
    lastActionError_ = 0;
    ScheduleRefresh();
}

void CommHistoryListWindow::OnHistoryItemsAdded(const ItemList& items) {
    if (!active_) return;
    const auto start = Clock::now();
    const ICommHistoryManager::FilterState filter = historyManager_.GetFilter();
    std::vector<std::unique_ptr<ListEntry>> entries;
    for (const ItemPtr& item : items) {
        // MakeEntry registers the id at once, so an item listed twice in the same batch is caught
        // here on its second turn too.
        if (!item || !GetsRow(*item, filter) || FindEntry(item->itemId) != nullptr) continue;
        entries.push_back(MakeEntry(item));
    }
    ORLISK_LOG(g_historyListChannel, orlisk::sev::debug)
        << L"===== Actual Create took " << SecondsSince(start);
    const auto adding = Clock::now();
    AddItems(std::move(entries));
    ORLISK_LOG(g_historyListChannel, orlisk::sev::debug)
        << L"===== Actual add took " << SecondsSince(adding);
    ReserveRowWindowsForView();
}

// Prepares enough row windows for a full view, judged by the lowest unselected height, as low rows
// fit in greatest number. With a height of 40 and a client area of 600 that is 599 / 40 = 14, plus
// 2 makes 16, and the margin is added on both sides. Until an unselected row has been measured
// there is nothing to divide by and no window is reserved.
void CommHistoryListWindow::ReserveRowWindowsForView() {
    int folded = 0;
    for (const auto& [key, height] : heights_)
        if (!key.second && (folded == 0 || height < folded)) folded = height;
    if (folded <= 0) return;
    // The first and the last row in view may show in part.
    const auto inView = static_cast<size_t>(std::max(0, GetClientSize().y - 1) / folded + 2);
    ReserveRowWindows(inView + 2 * kMargin);
}

// Ids leave the map before RemoveItems destroys their entries. Items without a row, such as those
// the filter kept out, are passed over.
void CommHistoryListWindow::RemoveItemRows(const ItemList& items) {
    std::vector<ListEntry*> going;
    for (const ItemPtr& item : items) {
        if (!item) continue;
        const auto found = itemRows_.find(item->itemId);
        if (found == itemRows_.end()) continue;
        going.push_back(found->second);
        itemRows_.erase(found);
    }
    if (!going.empty()) RemoveItems(going);
    ShowEmptyTextByCount();
}

// Compares each item with the filter anew: one that now qualifies gets a row, one that no longer
// does loses it, and the rest are redrawn if a window shows them. An existing entry keeps the item
// object it was made with, so the redraw shows what that object holds now. Additions and removals
// are gathered and handed over in one call.
void CommHistoryListWindow::UpdateItemRows(const ItemList& items) {
    if (!active_) return;
    const ICommHistoryManager::FilterState filter = historyManager_.GetFilter();
    std::vector<std::unique_ptr<ListEntry>> add;
    std::vector<ListEntry*> going;
    for (const ItemPtr& item : items) {
        if (!item) continue;
        const auto found = itemRows_.find(item->itemId);
        if (found == itemRows_.end()) {
            if (GetsRow(*item, filter)) add.push_back(MakeEntry(item));
            continue;
        }
        if (!GetsRow(*item, filter)) {
            going.push_back(found->second);
            itemRows_.erase(found);
            continue;
        }
        // Seen and played flags change the row's look, never its place or height.
        if (VirtualListItem* row = GetRowWindow(found->second)) {
            row->ShowEntry(*found->second);
            row->Layout();
            row->Refresh();
        }
    }
    if (!add.empty() || !going.empty()) UpdateItems(std::move(add), going);
    ShowEmptyTextByCount();
}

// The count is the manager's and not the number of rows, so items that GetsRow keeps out still
// hold the text back.
void CommHistoryListWindow::ShowEmptyTextByCount() {
    if (historyManager_.GetItemCount() != 0)
        ClearEmptyText();
    else
        ShowEmptyText();
}

void CommHistoryListWindow::ShowEmptyText() {
    SetEmptyText(L"");
    switch (historyManager_.GetFilter()) {
        case ICommHistoryManager::FILTER_ALL:
            SetEmptyText(_("Your log is empty").ToStdWstring());
            break;
        case ICommHistoryManager::FILTER_MISSED:
            SetEmptyText(_("You have no missed calls").ToStdWstring());
            break;
        case ICommHistoryManager::FILTER_INBOX:
            SetEmptyText(_("You have no inbox items").ToStdWstring());
            break;
    }
}

void CommHistoryListWindow::ClearEmptyText() { SetEmptyText(L""); }

// Setting a new timer discards the one before, so the wait starts over with each answer and at
// most one refresh is pending. The default interval holds when there is no account or its remote
// settings have not come.
void CommHistoryListWindow::ScheduleRefresh() {
    if (!active_) return;
    int interval = kDefaultRefreshMs;
    if (services_.account != nullptr) {
        if (const auto remote = services_.account->GetRemoteSettingsManager()->GetRemoteSettings())
            interval = remote->GetCallLogRefresh(kDefaultRefreshMs);
    }
    refreshTimer_ = std::make_unique<mdl::AsyncExec>([this] { OnRefreshTimer(); }, interval, true);
}

void CommHistoryListWindow::OnRefreshTimer() {
    historyManager_.Refresh(historyManager_.GetLatestItemId());
}

void CommHistoryListWindow::CloseStatusCard() {
    statusCard_->ClearMembers();
    statusCard_->Close();
}

std::wstring CommHistoryListWindow::GetStatusText() const {
    if (!statusCard_->IsPublished()) return L"";
    const auto members = statusCard_->GetMembers();
    return members.empty() ? L"" : members.front()->GetText();
}

// A 403 on any action while the window is active takes all rows away, since the log may not be
// shown. Other failures put up a card only for a deletion, for example "Could not delete log
// (500)"; the rest are just logged. The error is kept for the next update, and polling goes on.
void CommHistoryListWindow::OnActionError(ICommHistoryManager::Action action, long status) {
    statusCard_->ClearMembers();
    std::wstring text;
    if (status == 403 && active_) {
        text = _("Could not show log (403)").ToStdWstring();
        std::vector<ListEntry*> going;
        going.reserve(itemRows_.size());
        for (const auto& [id, entry] : itemRows_) going.push_back(entry);
        itemRows_.clear();
        RemoveItems(going);
        ClearEmptyText();
    } else if (action == ICommHistoryManager::ACTION_DELETE) {
        text = _("Could not delete log (%1%)").ToStdWstring();
        boost::replace_all(text, L"%1%", std::to_wstring(status));
    }
    if (!text.empty()) {
        statusCard_->Touch();
        statusCard_->AddTextMember(text);
        statusCard_->SetIcon(mdl::ZiruDerIcon::Exclamation);
        statusCard_->Publish();
    }
    ORLISK_LOG(g_historyListChannel, orlisk::sev::info)
        << L"CommHistoryListWindow::OnActionError: action " << static_cast<int>(action)
        << L" failed with " << status;
    lastActionError_ = status;
    ScheduleRefresh();
}

// Registration asks for the log from the start again and forgets the last error, but only in an
// active window.
void CommHistoryListWindow::OnUserAccountEvent(
    const std::shared_ptr<mdl::UserAccountEvent>& event) {
    if (!event) return;
    if (event->type == mdl::UserAccountEvent::kRegistered) {
        if (!active_) return;
        lastActionError_ = 0;
        historyManager_.Refresh(0);
    } else if (event->type == mdl::UserAccountEvent::kCreated) {
        // The network went: polling rests until the next answer or start.
        ClearEmptyText();
        CloseStatusCard();
        refreshTimer_.reset();
    }
}

void CommHistoryListWindow::OnAnswerPlaceTypeChanged() {
    const WindowFreezer freezer(this);
    ReshowRows();
}

// Goes through the child windows and not the entries, so the cost depends on the rows in existence
// and not on the length of the log. Entries without a window pick up the change when they are next
// shown.
void CommHistoryListWindow::ReshowRows() {
    for (wxWindow* child : GetChildren()) {
        auto* row = dynamic_cast<VirtualListItem*>(child);
        if (row == nullptr || row == measureRow_ || row->GetEntry() == nullptr) continue;
        row->ShowEntry(*row->GetEntry());
        row->Layout();
        row->Refresh();
    }
}

// A party the server names no destination of is called at its number, else as the user with
// its contact id. Every fetch gives the item the server's party again, so each showing derives
// it anew.
void CommHistoryListWindow::DeriveDestination(mdl::commhist::HistoryItem& item) const {
    auto& party = item.remoteParty;
    if (!party.destination.empty()) return;
    if (!party.number.empty()) {
        std::wstring domain;
        if (services_.account != nullptr)
            domain =
                services_.account->GetRemoteSettingsManager()->GetRemoteSettings()->GetDomain(L"");
        try {
            sip::NameAddr address;
            mdl::NormalizeContactUri(domain, party.number, address);
            party.destination = orlisk::Utf8ToWideString(address.uri().toString());
        } catch (const std::exception& error) {
            ORLISK_LOG(g_historyListChannel, orlisk::sev::debug)
                << L"CommHistoryListWindow: no destination for " << party.number << L": "
                << orlisk::Utf8ToWideString(error.what());
        }
    } else if (!party.contactId.empty()) {
        party.destination = L"sip:" + party.contactId;
    }
}

// Asks for the party's contact when it is first needed, and an entry that has already asked is
// left alone. The personal contact's reply comes later and works on a bare pointer to the entry,
// so its handle is kept in that entry and must not outlive it.
void CommHistoryListWindow::WatchParty(CommHistoryEntry& entry) {
    if (entry.AskedForContact() || services_.account == nullptr) return;
    entry.SetContact(nullptr);
    const std::wstring& contactId = entry.GetItem()->remoteParty.contactId;
    if (contactId.empty()) return;
    // A party with a SIP address is watched by the service; the others may be personal
    // contacts.
    if (auto watched = historyManager_.CreateSubscription(entry.GetItem())) {
        entry.SetContact(std::move(watched));
        return;
    }
    mdl::contact::IContactManager* contacts = services_.account->GetContactManager();
    if (contacts == nullptr) return;
    CommHistoryEntry* waiting = &entry;
    entry.personalContactReply = contacts->GetPersonalContact(
        contactId, [waiting](long status, std::shared_ptr<mdl::contact::ContactDocument> document) {
            waiting->OnPersonalContactFetched(status, document.get());
            waiting->NotifyChanged();
        });
}

// Offers the change to every entry, in view or not, as several calls may be with the same party.
// The changed handlers run inside the loop over itemRows_, so they must not add or erase entries
// there.
void CommHistoryListWindow::DistributeContactState(const std::wstring& contactId,
                                                   const std::wstring& state, bool favourite) {
    for (const auto& [id, entry] : itemRows_) {
        if (entry->OnContactStateChanged(contactId, state, favourite)) entry->NotifyChanged();
    }
}

void CommHistoryListWindow::DistributeContactDocument(const mdl::contact::ContactDocument& document,
                                                      const std::wstring& number) {
    for (const auto& [id, entry] : itemRows_) {
        if (entry->OnContactDocument(document, number)) entry->NotifyChanged();
    }
}

bool CommHistoryListWindow::LookupListContactState(const std::wstring& contactId,
                                                   std::wstring& state) const {
    if (services_.account == nullptr) return false;
    const mdl::IContactListManager* lists = services_.account->GetContactListManager();
    if (lists == nullptr) return false;
    const std::string wanted = orlisk::ToNarrowString(L"sip:" + contactId);
    for (const auto& member : lists->GetRemoteContacts()) {
        const auto entity = member ? member->GetPresentity() : nullptr;
        if (!entity || entity->GetUri().toString() != wanted) continue;
        return CommHistoryEntry::ReadPresenceContactState(*entity, state);
    }
    return false;
}

// The loop goes on after a match, since each call with the deleted contact has an entry of its
// own.
void CommHistoryListWindow::OnPersonalContactDeleted(const std::wstring& id) {
    if (id.empty()) return;
    const std::string address = orlisk::ToNarrowString(id);
    for (const auto& [itemId, entry] : itemRows_) {
        const auto entity = entry->GetPresentity();
        if (!entity || entity->GetUri().getAorNoPort() != address) continue;
        entry->DropContact();
        entry->NotifyChanged();
    }
}

// The listener is connected before the fetch is requested, so the answer finds it in place. The
// signal reports other items' data as well, which is why OnFaxDownloaded compares the item first.
void CommHistoryListWindow::StartFaxDownload(CommHistoryEntry& entry) {
    CommHistoryEntry* waiting = &entry;
    entry.faxDownload = historyManager_.ConnectItemDataFetched(
        [this, waiting](const ItemPtr& done, int, long status) {
            OnFaxDownloaded(*waiting, done, status);
        });
    historyManager_.FetchItemData(entry.GetItem());
    entry.faxDownloading = true;
    entry.NotifyChanged();
}

void CommHistoryListWindow::OnFaxDownloaded(CommHistoryEntry& entry, const ItemPtr& done,
                                            long status) {
    const ItemPtr& item = entry.GetItem();
    // Compares the item objects themselves and not their ids, so each waiting entry reacts to its
    // own download alone.
    if (done != item || item->itemType != mdl::commhist::HistoryItem::FAX) return;
    entry.faxDownloading = false;
    entry.NotifyChanged();
    if (status < 200 || status > 299) {
        PostFaxFailure(*item, std::to_wstring(status));
        return;
    }
    OpenFax(entry);
    if (!item->isPlayed) historyManager_.MarkItemPlayed(item->itemId);
}

void CommHistoryListWindow::OpenFax(CommHistoryEntry& entry) {
    const mdl::commhist::HistoryItem& item = *entry.GetItem();
    const std::string path = orlisk::ToNarrowString(services_.cache->GetFaxPath(item.itemId));
    // Nothing downloaded is run: only a PDF document goes to the desktop's viewer.
    char magic[5] = {};
    // The array has no room for a terminating zero, so the text is built from its length. A file
    // that is missing or shorter than five bytes fails the read and is treated like one with other
    // content.
    std::ifstream file(path, std::ios::binary);
    if (!file.read(magic, sizeof magic) || std::string(magic, sizeof magic) != "%PDF-") {
        ORLISK_LOG(g_historyListChannel, orlisk::sev::info)
            << L"CommHistoryListWindow::OpenFax: not a PDF document: "
            << orlisk::Utf8ToWideString(path);
        PostFaxFailure(item, _("not a PDF document").ToStdWstring());
        return;
    }
    GError* error = nullptr;
    // Fails for a path that is not absolute, and then error is set and there is no URI to free. On
    // success error stays null, as GLib requires before it is passed to the next call, and the URI
    // has to be freed with g_free.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        ORLISK_LOG(g_historyListChannel, orlisk::sev::info)
            << L"CommHistoryListWindow::OpenFax: " << orlisk::Utf8ToWideString(error->message);
        g_error_free(error);
        return;
    }
    // The desktop's own choice of program, as the file manager would open it; xdg-open's
    // generic mode cannot hand a file URI to the program the user chose for PDF documents.
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        ORLISK_LOG(g_historyListChannel, orlisk::sev::info)
            << L"CommHistoryListWindow::OpenFax: no program opened "
            << orlisk::Utf8ToWideString(uri) << L": "
            << orlisk::Utf8ToWideString(error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
    }
    g_free(uri);
}

// Names the party by its display name, else by its number. With no name, number 100 and reason 404
// the text reads "Could not download the fax from 100 (404)"; numbered places let a translation
// put the parts in another order.
void CommHistoryListWindow::PostFaxFailure(const mdl::commhist::HistoryItem& item,
                                           const std::wstring& reason) {
    std::wstring text = _("Could not download the %1% from %2% (%3%)").ToStdWstring();
    const std::wstring& party = item.remoteParty.displayName.empty() ? item.remoteParty.number
                                                                     : item.remoteParty.displayName;
    boost::replace_all(text, L"%1%", _("fax").ToStdWstring());
    boost::replace_all(text, L"%2%", party);
    boost::replace_all(text, L"%3%", reason);
    // Owns itself once armed.
    auto* card = new mdl::ZiruDerItem(services_.cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(text);
    card->SetAutoClose(mdl::ZiruDerAutoClose::Long);
}

// Limits how many entries keep their laid-out texts, dropping the oldest first. It has to be
// called before the entry's texts are laid out, as an entry with either one done is taken as
// already listed. Ids are queued instead of pointers, so an entry removed meanwhile is simply not
// found: with a limit of 3 and ids 1, 2, 3 queued, adding 4 clears the texts of 1.
void CommHistoryListWindow::KeepLaidOut(CommHistoryEntry& entry) {
    if (entry.titleText.IsLaidOut() || entry.dateText.IsLaidOut()) return;
    laidOut_.push_back(entry.GetItem()->itemId);
    while (laidOut_.size() > kLaidOutEntries) {
        if (CommHistoryEntry* oldest = FindEntry(laidOut_.front())) {
            oldest->titleText.Clear();
            oldest->dateText.Clear();
        }
        laidOut_.pop_front();
    }
}

// Takes the first name it finds: the item's own, then a cached lookup by number. Failing both it
// starts a lookup and returns the number, which stands as the title until an answer comes. An
// entry that has asked before does not ask again, however often it is shown.
std::wstring CommHistoryListWindow::TitleOf(CommHistoryEntry& entry) {
    const auto& party = entry.GetItem()->remoteParty;
    if (!party.displayName.empty()) return party.displayName;
    const Results cached = GetCachedLookup(party.number);
    if (!cached.empty()) return cached.begin()->second.fullName;
    if (!party.number.empty() && !entry.AskedForLookup()) {
        CommHistoryEntry* waiting = &entry;
        entry.SetLookup(RequestLocalLookup(
            party.number, [this, waiting](const std::wstring&, unsigned, const Results& found) {
                if (found.empty()) return;
                // The name is written to the item, so the next call returns it at once and a fax
                // failure message uses it as well. An empty result leaves the number as the title.
                waiting->GetItem()->remoteParty.displayName = found.begin()->second.fullName;
                if (VirtualListItem* row = GetRowWindow(waiting)) {
                    row->ShowEntry(*waiting);
                    row->Layout();
                    row->Refresh();
                }
            }));
    }
    return party.number;
}

// The connection belongs to the caller, who can cut it to stop waiting; TitleOf keeps it in the
// entry because its slot points to that entry.
boost::signals2::connection CommHistoryListWindow::RequestLocalLookup(const std::wstring& number,
                                                                      LookupSlot slot) {
    return lookups_->Request(number, std::move(slot));
}

CommHistoryListWindow::Results CommHistoryListWindow::GetCachedLookup(
    const std::wstring& number) const {
    return lookups_->GetCached(number);
}

}  // namespace gui
