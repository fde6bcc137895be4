#include "engine/history/eventlogmanager.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/history/eventlogrequest.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "platform/threadswitcher.h"
#include "xml/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"history");

// The id as a 32-bit decimal number (an optional "-" and digits only); empty for anything else.
// Read in place: a complete log holds thousands of ids.
std::optional<std::int32_t> EventNumber(const std::wstring& id) {
    const bool negative = !id.empty() && id[0] == L'-';
    const std::size_t start = negative ? 1 : 0;
    if (start == id.size()) return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (std::size_t i = start; i < id.size(); ++i) {
        if (id[i] < L'0' || id[i] > L'9') return std::nullopt;
        value = value * 10 + (id[i] - L'0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Looks events up by value without copying them.
struct EventRefHash {
    std::size_t operator()(const LogEvent* event) const { return LogEventHash()(*event); }
};
struct EventRefEqual {
    bool operator()(const LogEvent* a, const LogEvent* b) const { return *a == *b; }
};
using EventRefs = std::unordered_set<const LogEvent*, EventRefHash, EventRefEqual>;

// Candidates up to which each is looked for among the others one by one; past it, the others
// are put in a hash set first.
constexpr std::size_t kFewChanges = 16;

// The candidates with no equal event among `others`, in the candidates' order. `others` calls
// its argument with every event it holds and stops when that answers true.
template <typename Others>
std::list<LogEvent> Unmatched(const std::vector<const LogEvent*>& candidates, Others&& others) {
    std::list<LogEvent> unmatched;
    if (candidates.size() <= kFewChanges) {
        for (const LogEvent* candidate : candidates) {
            if (!others([candidate](const LogEvent& event) { return event == *candidate; }))
                unmatched.push_back(*candidate);
        }
        return unmatched;
    }
    EventRefs refs;
    others([&refs](const LogEvent& event) {
        refs.insert(&event);
        return false;
    });
    for (const LogEvent* candidate : candidates) {
        if (!refs.contains(candidate)) unmatched.push_back(*candidate);
    }
    return unmatched;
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
        Apply(request_->GetLogEvents(events_));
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
    std::list<LogEvent> added, removed;
    if (complete_) {
        ApplyComplete(reply, added, removed);
        latestId_.clear();
        latestIdNumber_ = 0;
        TakeLatestId(events_);
    } else {
        TakeLatestId(reply.events);
        added = reply.events;
        events_.splice(events_.end(), reply.events);
    }
    if (!removed.empty()) eventsRemoved_(removed);
    if (!added.empty()) eventsAdded_(added);
}

// The new log is built from the stored events the reply kept in place and the reply's own
// events for the other places; only those are compared further. A stored event whose place now
// holds another is removed unless an equal event is in the new log; a new event is added unless
// an equal one was stored.
void EventLogManager::ApplyComplete(eventlog::LogEvents& reply, std::list<LogEvent>& added,
                                    std::list<LogEvent>& removed) {
    std::list<LogEvent> log;
    std::vector<const LogEvent*> fresh;
    auto stored = events_.begin();
    auto read = reply.events.begin();
    for (const bool inPlace : reply.inPlace) {
        if (inPlace) {
            log.splice(log.end(), events_, stored++);
            continue;
        }
        fresh.push_back(&*read);
        log.splice(log.end(), reply.events, read++);
        if (stored != events_.end()) ++stored;
    }
    // What is left of the stored log is what the reply did not keep in place.
    std::vector<const LogEvent*> gone;
    gone.reserve(events_.size());
    for (const LogEvent& event : events_) gone.push_back(&event);
    removed = Unmatched(
        gone, [&log](const auto& found) { return std::any_of(log.begin(), log.end(), found); });
    // The stored events are those of the new log that were kept in place, and those left.
    added = Unmatched(fresh, [&](const auto& found) {
        auto place = reply.inPlace.begin();
        for (const LogEvent& event : log) {
            if (*place++ && found(event)) return true;
        }
        return std::any_of(events_.begin(), events_.end(), found);
    });
    events_ = std::move(log);
}

void EventLogManager::TakeLatestId(const std::list<LogEvent>& events) {
    for (const auto& event : events) {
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
