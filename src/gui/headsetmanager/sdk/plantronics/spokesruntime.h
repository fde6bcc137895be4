#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "headsetmanager/sdk/plantronics/spokessdk.h"

namespace spokessim {

// The simulated runtime behind spokessdk.h: sessions, their call-command interfaces and sinks,
// and a thread of its own that delivers the headsets' call events to the sinks in the order they
// were raised. Tests raise events here (or through the headset simulator's bus link) and make
// the runtime's operations fail. The runtime outlives every program session, as the maker's
// service does: a session the program never unregisters stays registered after shut-down. One
// per process; any thread.
class SpokesRuntime : public spokes::ISessionManager, public spokes::IDefaultSession {
public:
    // What the runtime's operations return instead of success; 0: they succeed.
    struct Failures {
        std::int32_t sessionManager = 0;
        std::int32_t registration = 0;
        std::int32_t defaultSession = 0;
        std::int32_t callCommand = 0;
        std::int32_t command = 0;
    };
    // One command the program sent: its name, the call's and the contact's numbers (-1 when the
    // command names none) and its further arguments.
    struct Command {
        std::string name;
        std::int32_t call = -1;
        std::int32_t contact = -1;
        std::vector<std::int32_t> arguments;
        bool operator==(const Command&) const = default;
    };

    static SpokesRuntime& Instance();
    ~SpokesRuntime() override;
    SpokesRuntime(const SpokesRuntime&) = delete;
    SpokesRuntime& operator=(const SpokesRuntime&) = delete;

    void SetFailures(const Failures& failures);
    // Queues a headset's call event for every sink of the registered sessions; false when the
    // runtime is not running.
    bool RaiseState(std::int32_t callId, std::int32_t state);
    // Queues a headset's request to place a call; false when the runtime is not running.
    bool RaiseCallRequest();
    std::vector<Command> Commands() const;
    void ClearCommands();
    // Told of every command after it is recorded, on the sender's thread; empty: nobody.
    void SetCommandObserver(std::function<void(const Command&)> observer);
    bool IsRunning() const;
    std::size_t RegisteredSessions() const;
    // Every session registered since the last reset, released or not.
    std::size_t SessionsMade() const;
    // Sinks added and not removed, on any session.
    std::size_t Sinks() const;
    // Each setCallControl as {session number, enabled}; each setDefaultSession's number.
    std::vector<std::pair<std::int32_t, std::int32_t>> CallControls() const;
    std::vector<std::int32_t> DefaultSessions() const;
    // What the program did wrong, in words: a sink used on a released session, a session
    // released with sinks still on it.
    std::vector<std::string> Faults() const;
    // Forgets the records and the failures; sessions the program left registered are dropped.
    void Reset();

    // The program's side.
    std::int32_t Init();
    std::int32_t ShutDown();
    std::int32_t GetSessionManager(spokes::ISessionManager** manager);

    std::int32_t registerSession(const wchar_t* name, spokes::ISession** session) override;
    std::int32_t unregisterSession(spokes::ISession* session) override;
    std::int32_t getDefaultSession(spokes::IDefaultSession** defaults) override;
    std::int32_t setCallControl(std::int32_t sessionNumber, std::int32_t enabled) override;
    std::int32_t setDefaultSession(std::int32_t sessionNumber) override;

private:
    class Session;

    SpokesRuntime();
    void Queue(std::function<void(spokes::ICallEvents&)> deliver);
    void Run(const std::stop_token& stop);
    std::int32_t Record(Command command);
    std::int32_t AddSink(Session& session, spokes::ICallEvents* sink);
    std::int32_t RemoveSink(Session& session, spokes::ICallEvents* sink);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    // Wakes a sink's removal that waits for a delivery to that sink to end.
    std::condition_variable delivered_;
    Failures failures_;
    bool running_ = false;
    std::int32_t nextSessionNumber_ = 1;
    // Released sessions stay, so the program's stale pointer is a fault on record, not a crash.
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<Command> commands_;
    std::function<void(const Command&)> observer_;
    std::vector<std::pair<std::int32_t, std::int32_t>> callControls_;
    std::vector<std::int32_t> defaultSessions_;
    std::vector<std::string> faults_;
    std::deque<std::function<void(spokes::ICallEvents&)>> events_;
    spokes::ICallEvents* delivering_ = nullptr;
    std::thread::id eventThread_;
    std::jthread thread_;
};

}  // namespace spokessim
