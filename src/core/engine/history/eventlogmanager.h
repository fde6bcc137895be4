#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/history/ieventlogmanager.h"

class ThreadSwitcher;

namespace mdl {

class AsyncExec;
class IHttpAccount;
class IUserAccount;
namespace eventlog {
class EventLogRequest;
struct LogEvents;
}  // namespace eventlog

// The account's call event log service. A complete reply replaces the list (a changed event
// leaves as its old record and comes back as its new one); a partial reply is appended. A reply
// that cannot be read, a failed exchange and an update that has no address to go to are dropped
// without a signal, and the next update follows about 10 ms later. Owned by the account, which
// starts and stops it and outlives it. GUI thread; replies are handled on a later turn of its
// loop, never inside the request's own completion.
class EventLogManager final : public IEventLogManager, public Network::ServiceManager {
public:
    EventLogManager(IUserAccount& account, IHttpAccount& httpAccount);
    ~EventLogManager() override;

    boost::signals2::connection ConnectEventsAdded(EventsSlot slot) override;
    boost::signals2::connection ConnectEventsRemoved(EventsSlot slot) override;
    int GetEventCount() override { return static_cast<int>(events_.size()); }
    std::list<LogEvent> GetEvents() override { return {events_.begin(), events_.end()}; }
    bool Update(UpdateType type) override;

protected:
    void DoStop() override;

private:
    bool ProcessNextUpdate();
    std::wstring AddressOf(UpdateType type) const;
    void HandleDownloadSuccess(long status);
    void HandleDownloadFailure(int transferCode, long status);
    void Apply(eventlog::LogEvents& reply);
    void ApplyComplete(eventlog::LogEvents& reply, std::list<LogEvent>& added,
                       std::list<LogEvent>& removed);
    void OnUpdateDone();

    IUserAccount& account_;
    IHttpAccount& httpAccount_;
    boost::signals2::signal<void(const std::list<LogEvent>&)> eventsAdded_;
    boost::signals2::signal<void(const std::list<LogEvent>&)> eventsRemoved_;
    // In the log's order; a complete reply replaces events in their places.
    std::vector<LogEvent> events_;
    // The LogEventFingerprint of each event, in step with events_: a complete reply that keeps
    // an event in its place takes its fingerprint from here.
    std::vector<std::uint64_t> fingerprints_;
    std::unique_ptr<::ThreadSwitcher> switcher_;
    std::unique_ptr<eventlog::EventLogRequest> request_;
    std::deque<UpdateType> updates_;
    std::unique_ptr<AsyncExec> nextUpdate_;
    std::wstring latestId_;
    bool complete_ = false;
    std::int32_t latestIdNumber_ = 0;
};

}  // namespace mdl
