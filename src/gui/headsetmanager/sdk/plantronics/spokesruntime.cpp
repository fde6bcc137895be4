/*
 * Simulates a headset runtime in memory. Sessions pass their call commands to Record, which logs
 * them, tells the observer and returns the configured result. Raised events go the other way,
 * through a queue that the runtime's own thread empties into the sinks of the registered sessions.
 * One mutex guards the shared state, the sessions' fields included, and is released around
 * observer and sink calls so that these may call back into the runtime. Init has to come before a
 * session can be registered or an event raised.
 */
#include "headsetmanager/sdk/plantronics/spokesruntime.h"

#include <algorithm>

#include "platform/threadname.h"

namespace spokessim {

namespace {

// Zero means success, so these refusals are nonzero. A code set through SetFailures is returned as
// it is and may coincide with one of them.
constexpr std::int32_t kNotRunning = 1;
constexpr std::int32_t kBadArgument = 2;
constexpr std::int32_t kReleased = 3;

}  // namespace

// A registered session; it is its own call-command interface.
class SpokesRuntime::Session : public spokes::ISession, public spokes::ICallCommand {
public:
    Session(SpokesRuntime& runtime, std::int32_t number) : runtime_(runtime), number_(number) {}

    std::int32_t getSessionNumber(std::int32_t* number) override {
        if (number == nullptr) return kBadArgument;
        *number = number_;
        return 0;
    }

    // The interface handed out is the session object itself, so it lives exactly as long as the
    // session and is not released separately.
    std::int32_t getCallCommand(spokes::ICallCommand** command) override {
        if (command == nullptr) return kBadArgument;
        std::lock_guard lock(runtime_.mutex_);
        if (runtime_.failures_.callCommand != 0) return runtime_.failures_.callCommand;
        *command = this;
        return 0;
    }

    std::int32_t addCallEventSink(spokes::ICallEvents* sink) override {
        return runtime_.AddSink(*this, sink);
    }

    std::int32_t removeCallEventSink(spokes::ICallEvents* sink) override {
        return runtime_.RemoveSink(*this, sink);
    }

    std::int32_t incomingCall(spokes::ICall* call, spokes::IContact* contact, std::int32_t ringTone,
                              std::int32_t audioRoute) override {
        return Send("incomingCall", call, contact, {ringTone, audioRoute});
    }
    std::int32_t outgoingCall(spokes::ICall* call, spokes::IContact* contact,
                              std::int32_t audioRoute) override {
        return Send("outgoingCall", call, contact, {audioRoute});
    }
    std::int32_t answeredCall(spokes::ICall* call) override {
        return Send("answeredCall", call, nullptr, {});
    }
    std::int32_t insertCall(spokes::ICall* call, spokes::IContact* contact) override {
        return Send("insertCall", call, contact, {});
    }
    std::int32_t setAudioRoute(spokes::ICall* call, std::int32_t audioRoute) override {
        return Send("setAudioRoute", call, nullptr, {audioRoute});
    }
    std::int32_t holdCall(spokes::ICall* call) override {
        return Send("holdCall", call, nullptr, {});
    }
    std::int32_t resumeCall(spokes::ICall* call) override {
        return Send("resumeCall", call, nullptr, {});
    }
    std::int32_t terminateCall(spokes::ICall* call) override {
        return Send("terminateCall", call, nullptr, {});
    }
    std::int32_t muteCall(bool muted) override {
        // Muting names no call, so both numbers stay -1: muteCall(true) is recorded as
        // {"muteCall", -1, -1, {1}}.
        return runtime_.Record({"muteCall", -1, -1, {muted ? 1 : 0}});
    }

    // Under the runtime's mutex.
    bool registered = true;
    std::vector<spokes::ICallEvents*> sinks;

private:
    // Reads the numbers out of the objects at once, so that the record holds no pointer to them. A
    // null call is refused before anything is recorded, while a null contact becomes -1:
    // incomingCall for call 7 without a contact, with ring tone 1 and route 0, is recorded as
    // {"incomingCall", 7, -1, {1, 0}}.
    std::int32_t Send(const char* name, spokes::ICall* call, spokes::IContact* contact,
                      std::vector<std::int32_t> arguments) {
        if (call == nullptr) return kBadArgument;
        return runtime_.Record(
            {name, call->getId(), contact ? contact->getId() : -1, std::move(arguments)});
    }

    SpokesRuntime& runtime_;
    std::int32_t number_;
};

// The static is built on first use, once even if several threads arrive together, and that first
// use also starts the event thread.
SpokesRuntime& SpokesRuntime::Instance() {
    static SpokesRuntime runtime;
    return runtime;
}

// thread_ is the last member declared, so all that Run touches exists before the thread starts,
// and the thread is joined before any of it is destroyed.
SpokesRuntime::SpokesRuntime() : thread_([this](const std::stop_token& stop) { Run(stop); }) {}

// Joining is left to the jthread member. Run looks for the stop request between events, so an
// event under way is finished first and those still queued are dropped.
SpokesRuntime::~SpokesRuntime() {
    thread_.request_stop();
    wake_.notify_all();
}

void SpokesRuntime::SetFailures(const Failures& failures) {
    std::lock_guard lock(mutex_);
    failures_ = failures;
}

bool SpokesRuntime::RaiseState(std::int32_t callId, std::int32_t state) {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    // The arguments are copied into the closure because it runs later, on the event thread. What
    // the sink returns is ignored.
    Queue([args = spokes::CallStateEventArgs{callId, state}](spokes::ICallEvents& sink) {
        sink.OnCallStateChanged(args);
    });
    return true;
}

bool SpokesRuntime::RaiseCallRequest() {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    Queue([](spokes::ICallEvents& sink) { sink.OnCallRequest({}); });
    return true;
}

std::vector<SpokesRuntime::Command> SpokesRuntime::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void SpokesRuntime::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

std::size_t SpokesRuntime::SessionsMade() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void SpokesRuntime::SetCommandObserver(std::function<void(const Command&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

bool SpokesRuntime::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t SpokesRuntime::RegisteredSessions() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(sessions_.begin(), sessions_.end(),
                      [](const auto& session) { return session->registered; }));
}

std::size_t SpokesRuntime::Sinks() const {
    std::lock_guard lock(mutex_);
    std::size_t sinks = 0;
    for (const auto& session : sessions_) sinks += session->sinks.size();
    return sinks;
}

std::vector<std::pair<std::int32_t, std::int32_t>> SpokesRuntime::CallControls() const {
    std::lock_guard lock(mutex_);
    return callControls_;
}

std::vector<std::int32_t> SpokesRuntime::DefaultSessions() const {
    std::lock_guard lock(mutex_);
    return defaultSessions_;
}

std::vector<std::string> SpokesRuntime::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

// Destroys the session objects, so session and call-command pointers handed out earlier must not
// be used afterwards. Whether the runtime runs, the observer and the numbering stay as they are:
// after sessions 1 and 2 and a reset, the next one is number 3.
void SpokesRuntime::Reset() {
    std::lock_guard lock(mutex_);
    failures_ = {};
    commands_.clear();
    callControls_.clear();
    defaultSessions_.clear();
    faults_.clear();
    sessions_.clear();
    events_.clear();
}

// Calls are not counted: one ShutDown ends the running state however many times Init was called.
std::int32_t SpokesRuntime::Init() {
    std::lock_guard lock(mutex_);
    running_ = true;
    return 0;
}

// Sessions and their sinks are kept, but queued events are dropped. Run tests running_ before each
// sink, so the sinks an event has not reached yet are skipped too.
std::int32_t SpokesRuntime::ShutDown() {
    std::lock_guard lock(mutex_);
    if (!running_) return kNotRunning;
    running_ = false;
    events_.clear();
    return 0;
}

std::int32_t SpokesRuntime::GetSessionManager(spokes::ISessionManager** manager) {
    if (manager == nullptr) return kBadArgument;
    std::lock_guard lock(mutex_);
    // The configured failure is tested first, here and in registerSession, so a test gets its own
    // code even while the runtime is not running.
    if (failures_.sessionManager != 0) return failures_.sessionManager;
    if (!running_) return kNotRunning;
    *manager = this;
    return 0;
}

std::int32_t SpokesRuntime::registerSession(const wchar_t* name, spokes::ISession** session) {
    if (name == nullptr || session == nullptr) return kBadArgument;
    std::lock_guard lock(mutex_);
    if (failures_.registration != 0) return failures_.registration;
    if (!running_) return kNotRunning;
    // The caller keeps a raw pointer, so each session is allocated separately: its address holds
    // when the vector grows.
    sessions_.push_back(std::make_unique<Session>(*this, nextSessionNumber_++));
    *session = sessions_.back().get();
    return 0;
}

std::int32_t SpokesRuntime::unregisterSession(spokes::ISession* session) {
    std::lock_guard lock(mutex_);
    // The pointer is only compared with the known sessions, not followed, so null or a foreign
    // pointer ends in kBadArgument.
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& known) { return known.get() == session; });
    if (it == sessions_.end()) return kBadArgument;
    if (!(*it)->registered) {
        faults_.push_back("a released session unregistered again");
        return kReleased;
    }
    (*it)->registered = false;
    // The release succeeds all the same. Run gathers sinks from registered sessions only, so later
    // events no longer reach them through this session.
    if (!(*it)->sinks.empty()) faults_.push_back("a session released with sinks on it");
    return 0;
}

std::int32_t SpokesRuntime::getDefaultSession(spokes::IDefaultSession** defaults) {
    if (defaults == nullptr) return kBadArgument;
    std::lock_guard lock(mutex_);
    if (failures_.defaultSession != 0) return failures_.defaultSession;
    *defaults = this;
    return 0;
}

std::int32_t SpokesRuntime::setCallControl(std::int32_t sessionNumber, std::int32_t enabled) {
    std::lock_guard lock(mutex_);
    // Kept as given: the number is not looked up among the sessions, and a repeated call adds
    // another entry.
    callControls_.emplace_back(sessionNumber, enabled);
    return 0;
}

std::int32_t SpokesRuntime::setDefaultSession(std::int32_t sessionNumber) {
    std::lock_guard lock(mutex_);
    defaultSessions_.push_back(sessionNumber);
    return 0;
}

// A configured failure changes only the return value; the command is still recorded and observed.
// The observer is copied under the lock and called after it, because an observer that asks the
// runtime anything would otherwise deadlock on the mutex.
std::int32_t SpokesRuntime::Record(Command command) {
    std::function<void(const Command&)> observer;
    std::int32_t result = 0;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        observer = observer_;
        result = failures_.command;
    }
    if (observer) observer(command);
    return result;
}

std::int32_t SpokesRuntime::AddSink(Session& session, spokes::ICallEvents* sink) {
    if (sink == nullptr) return kBadArgument;
    std::lock_guard lock(mutex_);
    if (!session.registered) {
        faults_.push_back("a sink added to a released session");
        return kReleased;
    }
    // Duplicates are not filtered: a sink added twice is called twice for each event and has to be
    // removed twice.
    session.sinks.push_back(sink);
    return 0;
}

std::int32_t SpokesRuntime::RemoveSink(Session& session, spokes::ICallEvents* sink) {
    std::unique_lock lock(mutex_);
    // The fault is noted but the removal goes on, so the pointer does not linger in the list. A
    // sink that is not found gives kBadArgument even then.
    if (!session.registered) faults_.push_back("a sink removed from a released session");
    const auto it = std::find(session.sinks.begin(), session.sinks.end(), sink);
    if (it == session.sinks.end()) return kBadArgument;
    session.sinks.erase(it);
    // Once removed, the sink is never called again: a delivery under way is waited for, unless
    // the sink removes itself from inside it.
    if (std::this_thread::get_id() != eventThread_)
        delivered_.wait(lock, [&] { return delivering_ != sink; });
    return session.registered ? 0 : kReleased;
}

// The caller must hold mutex_, as the queue is changed here without locking.
void SpokesRuntime::Queue(std::function<void(spokes::ICallEvents&)> deliver) {
    events_.push_back(std::move(deliver));
    wake_.notify_all();
}

void SpokesRuntime::Run(const std::stop_token& stop) {
    SetThreadName("SpokesRuntime");
    std::unique_lock lock(mutex_);
    // Lets RemoveSink recognise a call from inside a delivery, which would otherwise wait for
    // itself forever.
    eventThread_ = std::this_thread::get_id();
    while (!stop.stop_requested()) {
        // Comes back false only when a stop was requested and the queue is empty.
        if (!wake_.wait(lock, stop, [this] { return !events_.empty(); })) break;
        const auto deliver = std::move(events_.front());
        events_.pop_front();
        // A copy is needed because the lock is open during each sink call, when the sessions and
        // their lists may change. A sink added meanwhile first hears a later event.
        std::vector<spokes::ICallEvents*> sinks;
        for (const auto& session : sessions_) {
            if (session->registered)
                sinks.insert(sinks.end(), session->sinks.begin(), session->sinks.end());
        }
        for (auto* sink : sinks) {
            // A sink removed meanwhile is skipped.
            const bool present =
                std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
                    // Compares pointers without following them, so a sink already removed and
                    // destroyed does no harm. Sinks of sessions dropped by Reset are no longer
                    // found either.
                    return std::find(s->sinks.begin(), s->sinks.end(), sink) != s->sinks.end();
                });
            if (!present || !running_) continue;
            // Set before the lock opens and cleared after it is taken again, so a removal holding
            // the mutex sees whether this sink is being called.
            delivering_ = sink;
            lock.unlock();
            deliver(*sink);
            lock.lock();
            delivering_ = nullptr;
            delivered_.notify_all();
        }
    }
}

}  // namespace spokessim
