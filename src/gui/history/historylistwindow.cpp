#include "history/historylistwindow.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include <wx/sizer.h>

#include "engine/account/useraccount.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/history/ieventlogmanager.h"
#include "engine/history/logeventfingerprint.h"
#include "history/contactlookupqueue.h"
#include "history/historylistitem.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_callLogListChannel(L"gui");

}  // namespace

HistoryListWindow::HistoryListWindow(wxWindow* parent, const CallLogServices& services,
                                     wxWindowID id, const wxPoint& position, const wxSize& size,
                                     long style, const wxString& name)
    : ListWindow(parent, id, position, size, style, name),
      services_(services),
      eventLog_(*services.eventLog),
      lookups_(std::make_unique<ContactLookupQueue>(
          services.makeContactSearch ? services.makeContactSearch() : nullptr)) {
    SetOrderFunction(&HistoryListWindow::CompareItems);
    connections_.emplace_back(eventLog_.ConnectEventsAdded(
        [this](std::list<mdl::LogEvent> events) { OnLogEventsAdded(std::move(events)); }));
    connections_.emplace_back(eventLog_.ConnectEventsRemoved(
        [this](std::list<mdl::LogEvent> events) { OnLogEventsRemoved(std::move(events)); }));
    if (services_.account != nullptr) {
        accountConnection_ = services_.account->ConnectOnEvent(
            [this](std::shared_ptr<mdl::UserAccountEvent> event) { OnUserAccountEvent(event); });
    }
}

HistoryListWindow::~HistoryListWindow() {
    pollTimer_.reset();
    connections_.clear();
    accountConnection_.reset();
    shownEntries_.clear();
    entries_.clear();
    // The rows hold connections to the look-ups.
    RemoveAllItems();
    lookups_.reset();
}

bool HistoryListWindow::CompareItems(ListItem* a, ListItem* b) {
    const auto* first = dynamic_cast<HistoryListItem*>(a);
    const auto* second = dynamic_cast<HistoryListItem*>(b);
    if (first == nullptr || second == nullptr) return false;
    if (first->GetTimeKey() != second->GetTimeKey())
        return first->GetTimeKey() > second->GetTimeKey();
    // The server's times stop at the minute: within one, and among calls without a time, the
    // later event of its log (the greater id) is the newer call; an id that is no number last.
    const auto number = [](const HistoryListItem* row) {
        return mdl::LogEventNumber(std::wstring_view(row->GetEvent().id))
            .value_or(std::numeric_limits<std::int32_t>::min());
    };
    return number(first) > number(second);
}

void HistoryListWindow::AddItemToSizer(ListItem* item) { GetMainSizer()->Add(item, 0, wxEXPAND); }

void HistoryListWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND);
}

void HistoryListWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND);
}

void HistoryListWindow::Activate() {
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

void HistoryListWindow::Deactivate() {
    active_ = false;
    OnLogEventsRemoved(eventLog_.GetEvents());
    // Rows of events the log no longer holds go too: nothing is shown while inactive.
    std::vector<ListItem*> rest;
    for (const Entry& entry : entries_) rest.push_back(entry.row);
    entries_.clear();
    shownEntries_.clear();
    if (!rest.empty()) RemoveItems(rest);
    eventLog_.Update(mdl::IEventLogManager::MARK_READ);
    pollTimer_.reset();
}

void HistoryListWindow::OnPollTimer() { eventLog_.Update(mdl::IEventLogManager::GET_AFTER); }

void HistoryListWindow::OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event) {
    if (!event || event->type != mdl::UserAccountEvent::kRegistered || !active_) return;
    eventLog_.Update(mdl::IEventLogManager::GET_ALL);
}

void HistoryListWindow::OnLogEventsAdded(std::list<mdl::LogEvent> events) {
    if (!active_ || events.empty()) return;
    const WindowFreezer freezer(this);
    std::vector<ListItem*> rows;
    rows.reserve(events.size());
    for (const mdl::LogEvent& event : events) {
        auto* row = new HistoryListItem(*this, event);
        entries_.push_back({event, row});
        rows.push_back(row);
    }
    AddItems(rows);
    UpdateVisibleItems();
}

// The removed rows leave the shown entries as well, so that nothing reaches a destroyed row.
void HistoryListWindow::OnLogEventsRemoved(std::list<mdl::LogEvent> events) {
    const WindowFreezer freezer(this);
    std::vector<ListItem*> going;
    for (const mdl::LogEvent& event : events) {
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const Entry& entry) { return entry.event == event; });
        if (found == entries_.end()) continue;
        going.push_back(found->row);
        std::erase_if(shownEntries_, [&](const Entry& shown) { return shown.row == found->row; });
        entries_.erase(found);
    }
    if (!going.empty()) RemoveItems(going);
}

void HistoryListWindow::AddCallType(const std::wstring& type) {
    if (std::find(callTypes_.begin(), callTypes_.end(), type) == callTypes_.end())
        callTypes_.push_back(type);
    UpdateVisibleItems();
}

void HistoryListWindow::RemoveCallType(const std::wstring& type) {
    std::erase(callTypes_, type);
    UpdateVisibleItems();
}

void HistoryListWindow::SetSearchWords(const std::vector<std::wstring>& words) {
    searchWords_ = words;
    UpdateVisibleItems();
}

void HistoryListWindow::UpdateVisibleItems() {
    const WindowFreezer freezer(this);
    wxBoxSizer* sizer = GetMainSizer();
    for (const Entry& entry : entries_) {
        entry.row->SetShown(false);
        sizer->Show(entry.row, false);
    }
    shownEntries_.clear();
    for (const Entry& entry : entries_) {
        const bool typeShown =
            callTypes_.empty() ||
            std::find(callTypes_.begin(), callTypes_.end(), entry.event.type) != callTypes_.end();
        if (typeShown && entry.row->Match(searchWords_)) shownEntries_.push_back(entry);
    }
    for (const Entry& entry : shownEntries_) {
        entry.row->SetShown(true);
        sizer->Show(entry.row, true);
    }
    FitInside();
    sizer->Layout();
    Refresh();
}

std::vector<HistoryListItem*> HistoryListWindow::GetVisibleRows() const {
    std::vector<HistoryListItem*> rows;
    rows.reserve(shownEntries_.size());
    for (const Entry& entry : shownEntries_) rows.push_back(entry.row);
    std::sort(rows.begin(), rows.end(),
              [this](HistoryListItem* a, HistoryListItem* b) { return IndexOf(a) < IndexOf(b); });
    return rows;
}

HistoryListItem* HistoryListWindow::FindRow(const std::wstring& eventId) const {
    for (const Entry& entry : entries_)
        if (entry.event.id == eventId) return entry.row;
    return nullptr;
}

void HistoryListWindow::FocusFirstVisibleItem() {
    const std::vector<HistoryListItem*> rows = GetVisibleRows();
    if (rows.empty()) return;
    ORLISK_LOG(g_callLogListChannel, orlisk::sev::trace)
        << L"HistoryListWindow::FocusFirstVisibleItem: " << rows.front()->GetTitle();
    rows.front()->SetFocus();
}

HistoryListWindow::Results HistoryListWindow::GetCachedContact(const std::wstring& number) const {
    return lookups_->GetCached(number);
}

boost::signals2::connection HistoryListWindow::RequestContactLookup(const std::wstring& number,
                                                                    LookupSlot slot) {
    return lookups_->Request(number, std::move(slot));
}

}  // namespace gui
