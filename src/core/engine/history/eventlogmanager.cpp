#include "engine/history/eventlogmanager.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/history/eventlogrequest.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "platform/threadswitcher.h"
#include "xml/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"history");

// The id as a 32-bit decimal number; empty for anything else.
std::optional<std::int32_t> EventNumber(const std::wstring& id) {
    const std::string text = orlisk::ToNarrowString(id);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Looks events up by value without copying them.
struct EventRefHash {
    std::size_t operator()(const LogEvent* event) const { return LogEventHash()(*event); }
};
struct EventRefEqual {
    bool operator()(const LogEvent* a, const LogEvent* b) const { return *a == *b; }
};
using EventRefs = std::unordered_set<const LogEvent*, EventRefHash, EventRefEqual>;

EventRefs RefsOf(const std::list<LogEvent>& events) {
    EventRefs refs(events.size());
    for (const auto& event : events) refs.insert(&event);
    return refs;
}

// Events of `from` that differ from the event in the same place of `in`, past which a complete
// log is compared through hash sets rather than by searching `in` for each.
constexpr std::size_t kFewChanges = 16;

// The events of `from` that have no equal event in `in`, in the order of `from`. A complete log
// mostly comes back as the stored one with a few events changed: events equal to the one in the
// same place are there, and only the few others are looked for.
std::list<LogEvent> Missing(const std::list<LogEvent>& from, const std::list<LogEvent>& in) {
    std::vector<const LogEvent*> differing;
    auto other = in.begin();
    for (const auto& event : from) {
        const bool inPlace = other != in.end() && *other == event;
        if (other != in.end()) ++other;
        if (inPlace) continue;
        if (differing.size() == kFewChanges) {
            const EventRefs refs = RefsOf(in);
            std::list<LogEvent> missing;
            for (const auto& candidate : from) {
                if (!refs.contains(&candidate)) missing.push_back(candidate);
            }
            return missing;
        }
        differing.push_back(&event);
    }
    std::list<LogEvent> missing;
    for (const LogEvent* event : differing) {
        if (std::find(in.begin(), in.end(), *event) == in.end()) missing.push_back(*event);
    }
    return missing;
}

}  // namespace

EventLogManager::EventLogManager(IUserAccount& account, IHttpAccount& httpAccount)
    : account_(account),
      httpAccount_(httpAccount),
      switcher_(std::make_unique<::ThreadSwitcher>()) {}

EventLogManager::~EventLogManager() {
    // Replies posted for later must not reach a destroyed service.
    switcher_->Close();
}

boost::signals2::connection EventLogManager::ConnectEventsAdded(EventsSlot slot) {
    return eventsAdded_.connect(std::move(slot));
}

boost::signals2::connection EventLogManager::ConnectEventsRemoved(EventsSlot slot) {
    return eventsRemoved_.connect(std::move(slot));
}

bool EventLogManager::Update(UpdateType type) {
    if (!IsStarted()) return false;
    updates_.push_back(type);
    return updates_.size() == 1 ? ProcessNextUpdate() : true;
}

std::wstring EventLogManager::AddressOf(UpdateType type) const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const std::wstring address = settings ? settings->GetHistoryUrl() : std::wstring();
    if (address.empty()) return address;
    orlisk::UrlQuery query(address);
    switch (type) {
        case GET_ALL: query.AddParameter(L"update_type", L"UPDATE_TYPE_GET_AFTER"); break;
        case GET_AFTER:
            query.AddParameter(L"update_type", L"UPDATE_TYPE_GET_AFTER");
            if (!latestId_.empty()) query.AddParameter(L"id", latestId_);
            break;
        case MARK_READ:
            query.AddParameter(L"update_type", L"UPDATE_TYPE_READ");
            query.AddParameter(L"id", latestId_);
            break;
        case REMOVE:
            query.AddParameter(L"update_type", L"UPDATE_TYPE_REMOVED");
            query.AddParameter(L"id", latestId_);
            break;
    }
    return query.ToString();
}

bool EventLogManager::ProcessNextUpdate() {
    if (updates_.empty()) return false;
    const std::wstring address = AddressOf(updates_.front());
    if (address.empty()) {
        // Kept at the head it would hold back every later update.
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << "EventLogManager: no history address, update " << updates_.front() << " dropped";
        OnUpdateDone();
        return false;
    }
    ::ThreadSwitcher* switcher = switcher_.get();
    request_.reset();
    request_ = std::make_unique<eventlog::EventLogRequest>(
        httpAccount_, address, L"",
        [this, switcher](long status) {
            switcher->Post([this, status] { HandleDownloadSuccess(status); });
        },
        [this, switcher](int code, long status) {
            switcher->Post([this, code, status] { HandleDownloadFailure(code, status); });
        });
    return true;
}

void EventLogManager::HandleDownloadSuccess(long status) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << "responseCode: " << status;
    if (!request_) return;
    try {
        Apply(request_->GetLogEvents());
    } catch (const XMLSAX::ParseException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "EventLogManager: unreadable call log dropped: " << e.what();
    }
    request_.reset();
    OnUpdateDone();
}

void EventLogManager::HandleDownloadFailure(int transferCode, long status) {
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << "EventLogManager: update failed, code " << transferCode << ", status " << status;
    request_.reset();
    OnUpdateDone();
}

void EventLogManager::Apply(eventlog::LogEvents& reply) {
    complete_ = reply.complete;
    if (complete_) {
        latestId_.clear();
        latestIdNumber_ = 0;
    }
    for (const auto& event : reply.events) {
        const auto number = EventNumber(event.id);
        if (!number) {
            ORLISK_LOG(g_channel, orlisk::sev::info)
                << "EventLogManager: event id is not a number: " << event.id;
            continue;
        }
        if (*number > latestIdNumber_) {
            latestId_ = event.id;
            latestIdNumber_ = *number;
        }
    }
    std::list<LogEvent> added, removed;
    if (complete_) {
        removed = Missing(events_, reply.events);
        added = Missing(reply.events, events_);
        events_ = std::move(reply.events);
    } else {
        added = reply.events;
        events_.splice(events_.end(), reply.events);
    }
    if (!removed.empty()) eventsRemoved_(removed);
    if (!added.empty()) eventsAdded_(added);
}

void EventLogManager::OnUpdateDone() {
    if (updates_.size() > 1) {
        nextUpdate_ = std::make_unique<AsyncExec>([this] { ProcessNextUpdate(); }, 0, true);
    }
    if (!updates_.empty()) updates_.pop_front();
}

void EventLogManager::DoStop() {
    std::list<LogEvent> taken;
    taken.swap(events_);
    updates_.clear();
    if (!taken.empty()) eventsRemoved_(taken);
    latestId_.clear();
    complete_ = false;
    latestIdNumber_ = 0;
}

}  // namespace mdl
