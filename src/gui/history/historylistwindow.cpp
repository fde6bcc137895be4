/*
 * Turns the events of the call event log into list entries and filters them for display. Events
 * come from Activate or the log's added signal, become HistoryEntry objects handed to the base
 * list, and stay reachable through raw pointers in calls_, which removals search. Changes of call
 * type or search text end in ApplyFilter, which gives the base list a predicate built on Passes.
 * Entries are made only while active_ is set, and pointers leave calls_ before their entries leave
 * the list.
 */
#include "history/historylistwindow.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "engine/account/useraccount.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/history/ieventlogmanager.h"
#include "history/contactlookupqueue.h"
#include "history/historyentry.h"
#include "history/historylistitem.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"

namespace gui {

namespace {

orlisk::LogChannel g_callLogListChannel(L"gui");

const HistoryEntry* AsCall(const ListEntry* entry) {
    return dynamic_cast<const HistoryEntry*>(entry);
}

}  // namespace

HistoryListWindow::HistoryListWindow(wxWindow* parent, const CallLogServices& services,
                                     wxWindowID id, const wxPoint& position, const wxSize& size,
                                     long style, const wxString& name)
    : VirtualListWindow(parent, id, position, size, style, name),
      services_(services),
      eventLog_(*services.eventLog),
      lookups_(std::make_unique<ContactLookupQueue>(
          services.makeContactSearch ? services.makeContactSearch() : nullptr)) {
    SetOrderFunction(&HistoryListWindow::CompareItems);
    connections_.emplace_back(eventLog_.ConnectEventsAdded(
        [this](std::list<mdl::LogEvent> events) { OnLogEventsAdded(std::move(events)); }));
    connections_.emplace_back(eventLog_.ConnectEventsRemoved(
        [this](const std::list<mdl::LogEvent>& events) { OnLogEventsRemoved(events); }));
    if (services_.account != nullptr) {
        accountConnection_ = services_.account->ConnectOnEvent(
            [this](std::shared_ptr<mdl::UserAccountEvent> event) { OnUserAccountEvent(event); });
    }
}

HistoryListWindow::~HistoryListWindow() {
    // The timer and the connections go first, so that no tick or event reaches a list being taken
    // apart; calls_ is emptied before the entries it points to.
    pollTimer_.reset();
    connections_.clear();
    accountConnection_.reset();
    calls_.clear();
    // The entries hold connections to the look-ups.
    RemoveAllItems();
    lookups_.reset();
}

// The list holds calls only. Sorting thousands of them makes this the open's hottest function:
// it reads the keys each call took when it was made.
bool HistoryListWindow::CompareItems(const ListEntry* a, const ListEntry* b) {
    const auto* first = static_cast<const HistoryEntry*>(a);
    const auto* second = static_cast<const HistoryEntry*>(b);
    // The larger key comes first: keys 300, 200 and 200, the last two numbered 7 and 9, list as
    // 300, 9, 7. Two calls equal in both compare false either way round, as a sort needs.
    if (first->GetTimeKey() != second->GetTimeKey())
        return first->GetTimeKey() > second->GetTimeKey();
    // The server's times stop at the minute: within one, and among calls without a time, the
    // later event of its log (the greater id) is the newer call; an id that is no number last.
    return first->GetLogNumber() > second->GetLogNumber();
}

VirtualListItem* HistoryListWindow::CreateRowWindow() { return new HistoryListItem(*this); }

void HistoryListWindow::Activate() {
    // Set before the log is read, since OnLogEventsAdded drops everything while this is false. The
    // list should be empty here, as Deactivate leaves it: the events held are added without a
    // check for duplicates.
    active_ = true;
    OnLogEventsAdded(eventLog_.GetEvents());
    eventLog_.Update(mdl::IEventLogManager::GET_ALL);
    int interval = kDefaultRefreshMs;
    if (services_.account != nullptr) {
        if (const auto remote = services_.account->GetRemoteSettingsManager()->GetRemoteSettings())
            interval = remote->GetCallLogRefresh(kDefaultRefreshMs);
    }
    pollTimer_ = std::make_unique<mdl::AsyncExec>([this] { OnPollTimer(); }, interval, false);
}

// Entries of events the log no longer holds go too: nothing is shown while inactive.
void HistoryListWindow::Deactivate() {
    active_ = false;
    calls_.clear();
    RemoveAllItems();
    eventLog_.Update(mdl::IEventLogManager::MARK_READ);
    pollTimer_.reset();
}

void HistoryListWindow::OnPollTimer() { eventLog_.Update(mdl::IEventLogManager::GET_AFTER); }

void HistoryListWindow::OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event) {
    // While inactive no reload is needed, because Activate asks for the whole log itself.
    if (!event || event->type != mdl::UserAccountEvent::kRegistered || !active_) return;
    eventLog_.Update(mdl::IEventLogManager::GET_ALL);
}

void HistoryListWindow::OnLogEventsAdded(std::list<mdl::LogEvent> events) {
    if (!active_ || events.empty()) return;
    std::vector<std::unique_ptr<ListEntry>> added;
    added.reserve(events.size());
    calls_.reserve(calls_.size() + events.size());
    for (mdl::LogEvent& event : events) {
        auto call = std::make_unique<HistoryEntry>(std::move(event));
        calls_.push_back(call.get());
        added.push_back(std::move(call));
    }
    AddItems(std::move(added));
}

void HistoryListWindow::OnLogEventsRemoved(const std::list<mdl::LogEvent>& events) {
    // Grouping by id lets one pass over calls_ do: 5000 calls and 3 removals cost 5000 hash
    // look-ups instead of up to 15000 comparisons.
    std::unordered_map<std::wstring, std::vector<const mdl::LogEvent*>> removed;
    for (const mdl::LogEvent& event : events) removed[event.id].push_back(&event);
    std::vector<ListEntry*> going;
    std::erase_if(calls_, [&](HistoryEntry* call) {
        const auto found = removed.find(call->GetEvent().id);
        if (found == removed.end()) return false;
        // Each removed event takes one entry, also where the log held it twice.
        auto& same = found->second;
        // A shared id is not enough: an entry goes only when its whole event equals a removed one.
        const auto event = std::find_if(same.begin(), same.end(), [&](const mdl::LogEvent* e) {
            return *e == call->GetEvent();
        });
        if (event == same.end()) return false;
        same.erase(event);
        going.push_back(call);
        return true;
    });
    if (!going.empty()) RemoveItems(going);
}

// An empty callTypes_ shows every type, so adding A narrows the list to A, adding B shows both,
// and removing both shows all again.
void HistoryListWindow::AddCallType(const std::wstring& type) {
    if (std::find(callTypes_.begin(), callTypes_.end(), type) == callTypes_.end())
        callTypes_.push_back(type);
    ApplyFilter();
}

void HistoryListWindow::RemoveCallType(const std::wstring& type) {
    std::erase(callTypes_, type);
    ApplyFilter();
}

void HistoryListWindow::SetSearchText(const std::wstring& text) {
    searchWords_ = HistoryEntry::SplitWords(text);
    // Cleared first, or a name typed after a number would still match the old number.
    searchNumber_.clear();
    if (!searchWords_.empty() && orlisk::IsValidPhoneNumber(text)) {
        searchNumber_ = orlisk::StripNonDialCharacters(text);
        // A cleaned +15550100 is kept as 15550100.
        if (searchNumber_.starts_with(L'+')) searchNumber_.erase(0, 1);
    }
    ApplyFilter();
}

bool HistoryListWindow::Passes(const HistoryEntry& call) const {
    const bool typeShown =
        callTypes_.empty() ||
        std::find(callTypes_.begin(), callTypes_.end(), call.GetEvent().type) != callTypes_.end();
    // Type and search must both pass; within the search, a hit by words or by number is enough.
    return typeShown && (call.Match(searchWords_) || call.MatchNumber(searchNumber_));
}

void HistoryListWindow::ApplyFilter() {
    // searchNumber_ needs no test, as SetSearchText fills it only when there are words.
    if (callTypes_.empty() && searchWords_.empty()) {
        SetFilter(nullptr);
        return;
    }
    SetFilter([this](const ListEntry& entry) {
        const HistoryEntry* call = AsCall(&entry);
        return call != nullptr && Passes(*call);
    });
}

std::vector<HistoryEntry*> HistoryListWindow::GetShownCalls() const {
    std::vector<HistoryEntry*> shown;
    for (ListEntry* entry : GetItems()) shown.push_back(static_cast<HistoryEntry*>(entry));
    return shown;
}

HistoryListItem* HistoryListWindow::GetRow(const HistoryEntry* call) const {
    // The cast holds because CreateRowWindow makes nothing but HistoryListItem windows; null stays
    // null.
    return static_cast<HistoryListItem*>(GetRowWindow(call));
}

void HistoryListWindow::FocusFirstVisibleItem() {
    const int first = GetItemCount() > 0 ? 0 : -1;
    if (first < 0) return;
    ListEntry* entry = GetItem(first);
    ORLISK_LOG(g_callLogListChannel, orlisk::sev::trace)
        << L"HistoryListWindow::FocusFirstVisibleItem: " << AsCall(entry)->GetTitle();
    // Scrolled first: an entry out of view has no row window to take the focus.
    EnsureVisible(entry);
    if (VirtualListItem* row = GetRowWindow(entry)) row->SetFocus();
}

void HistoryListWindow::LookUp(HistoryEntry& call) {
    if (call.AskedForLookup() || call.GetLookupNumber().empty()) return;
    const std::wstring& number = call.GetLookupNumber();
    const Results cached = lookups_->GetCached(number);
    // A cached answer is on the entry before this returns; a queued one comes later and needs
    // ItemChanged to update the row. An empty cached result counts as no answer and goes to the
    // queue.
    if (!cached.empty()) {
        call.OnContactFound(number, cached);
        call.SetLookup({});
        return;
    }
    HistoryEntry* entry = &call;
    // The callback keeps a raw pointer to the entry, so the entry itself is given the connection
    // to hold.
    call.SetLookup(lookups_->Request(
        number, [this, entry](const std::wstring& found, unsigned, const Results& contacts) {
            entry->OnContactFound(found, contacts);
            ItemChanged(entry);
        }));
}

}  // namespace gui
