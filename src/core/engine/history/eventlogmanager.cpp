#include "engine/history/eventlogmanager.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/history/eventlogrequest.h"
#include "engine/history/logeventfingerprint.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "platform/threadswitcher.h"
#include "xml/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"history");

// Looks events up by value without copying them.
struct EventRefHash {
    std::size_t operator()(const LogEvent* event) const { return LogEventHash()(*event); }
};
struct EventRefEqual {
    bool operator()(const LogEvent* a, const LogEvent* b) const { return *a == *b; }
};
using EventRefs = std::unordered_set<const LogEvent*, EventRefHash, EventRefEqual>;

// Candidates up to which each is looked for on its own (`find`); past it, the events `others`
// holds are put in a hash set first.
constexpr std::size_t kFewChanges = 16;

// The candidates with no equal event among `others`, in the candidates' order. `find` answers
// whether `others` holds an event equal to its argument; `others` calls its argument with every
// event it holds.
template <typename Find, typename Others>
std::list<LogEvent> Unmatched(const std::vector<const LogEvent*>& candidates, Find&& find,
                              Others&& others) {
    std::list<LogEvent> unmatched;
    if (candidates.size() <= kFewChanges) {
        for (const LogEvent* candidate : candidates) {
            if (!find(*candidate)) unmatched.push_back(*candidate);
        }
        return unmatched;
    }
    EventRefs refs;
    others([&refs](const LogEvent& event) { refs.insert(&event); });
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
        Apply(request_->GetLogEvents(events_, fingerprints_));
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
        fingerprints_ = std::move(reply.fingerprints);
        latestId_ = reply.latestId;
        latestIdNumber_ = reply.latestIdNumber;
    } else {
        if (reply.latestIdNumber > latestIdNumber_) {
            latestId_ = reply.latestId;
            latestIdNumber_ = reply.latestIdNumber;
        }
        added.assign(reply.events.begin(), reply.events.end());
        for (const LogEvent& event : reply.events)
            fingerprints_.push_back(LogEventFingerprint::Of(event));
        events_.insert(events_.end(), std::make_move_iterator(reply.events.begin()),
                       std::make_move_iterator(reply.events.end()));
    }
    if (!removed.empty()) eventsRemoved_(removed);
    if (!added.empty()) eventsAdded_(added);
}

// The reply's own events take their places in the stored log, whose events there (and past the
// reply's end) are set aside; the events kept in place are never touched. Only the events moved
// are compared further: one set aside is removed unless an equal event is in the new log; a new
// event is added unless an equal one was stored. The new log is searched through the reply's
// fingerprints: an event is read only where its fingerprint matches.
void EventLogManager::ApplyComplete(eventlog::LogEvents& reply, std::list<LogEvent>& added,
                                    std::list<LogEvent>& removed) {
    const std::size_t size = reply.inPlace.size();
    std::vector<LogEvent> gone;
    // The places of the reply's own events.
    std::vector<std::size_t> fresh;
    auto read = reply.events.begin();
    for (std::size_t place = 0; place < size; ++place) {
        if (reply.inPlace[place]) continue;
        fresh.push_back(place);
        // Places past the stored log's end come in order, each appended.
        if (place == events_.size()) {
            events_.push_back(std::move(*read++));
            continue;
        }
        gone.push_back(std::move(events_[place]));
        events_[place] = std::move(*read++);
    }
    if (events_.size() > size) {
        gone.insert(gone.end(), std::make_move_iterator(events_.begin() + size),
                    std::make_move_iterator(events_.end()));
        events_.resize(size);
    }
    // Whether the new log holds an event equal to `event`, among its stored events kept in
    // place only or among all.
    const auto inLog = [&](const LogEvent& event, bool keptOnly) {
        const std::uint64_t fingerprint = LogEventFingerprint::Of(event);
        for (std::size_t i = 0; i < size; ++i) {
            if (reply.fingerprints[i] == fingerprint && (!keptOnly || reply.inPlace[i]) &&
                events_[i] == event) {
                return true;
            }
        }
        return false;
    };
    std::vector<const LogEvent*> candidates;
    candidates.reserve(gone.size());
    for (const LogEvent& event : gone) candidates.push_back(&event);
    removed = Unmatched(
        candidates, [&](const LogEvent& event) { return inLog(event, false); },
        [this](const auto& take) { std::for_each(events_.begin(), events_.end(), take); });
    // The stored events are those of the new log that were kept in place, and those set aside.
    candidates.clear();
    for (const std::size_t place : fresh) candidates.push_back(&events_[place]);
    added = Unmatched(
        candidates,
        [&](const LogEvent& event) {
            return inLog(event, true) || std::find(gone.begin(), gone.end(), event) != gone.end();
        },
        [&](const auto& take) {
            for (std::size_t i = 0; i < size; ++i) {
                if (reply.inPlace[i]) take(events_[i]);
            }
            std::for_each(gone.begin(), gone.end(), take);
        });
}

void EventLogManager::OnUpdateDone() {
    if (updates_.size() > 1) {
        nextUpdate_ = std::make_unique<AsyncExec>([this] { ProcessNextUpdate(); }, 0, true);
    }
    if (!updates_.empty()) updates_.pop_front();
}

void EventLogManager::DoStop() {
    std::list<LogEvent> taken(std::make_move_iterator(events_.begin()),
                              std::make_move_iterator(events_.end()));
    events_.clear();
    fingerprints_.clear();
    updates_.clear();
    if (!taken.empty()) eventsRemoved_(taken);
    latestId_.clear();
    complete_ = false;
    latestIdNumber_ = 0;
}

}  // namespace mdl
