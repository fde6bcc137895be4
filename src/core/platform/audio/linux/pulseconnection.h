#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

typedef struct pa_context pa_context;
typedef struct pa_operation pa_operation;
typedef struct pa_threaded_mainloop pa_threaded_mainloop;

namespace wave {

// The process's one connection to the PulseAudio server, shared by the device lists, the device
// monitor, the line controls and the wave players. A threaded mainloop runs PulseAudio's
// callbacks on its own thread under the connection's lock; callers on other threads take the
// lock, start an operation and wait for it a bounded time, so no caller hangs on a stuck server.
// When the server goes away the next caller connects afresh (PULSE_SERVER is read again).
class PulseConnection {
public:
    using Clock = std::chrono::steady_clock;

    // How long one synchronous request may take, connecting included.
    static constexpr std::chrono::milliseconds kTimeout{3000};

    enum class Facility { Sink, Source, Server };
    // Reset: the connection was lost or made anew; anything learnt from the server may be stale.
    enum class Change { New, Changed, Removed, Reset };
    struct Event {
        Facility facility;
        Change change;
        std::uint32_t index;
    };
    using Listener = std::function<void(const Event&)>;
    using ListenerId = std::uint64_t;

    // Holds the connection's lock: every use of the context and of objects made from it happens
    // under it. Not to be taken inside a PulseAudio callback, which already runs under it.
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseConnection& connection_;
    };

    // The process-wide connection, made on first use (its mainloop thread started, the server
    // not yet contacted). Throws MixerException when the mainloop cannot start.
    static std::shared_ptr<PulseConnection> Shared();

    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Lock held, never on the mainloop thread. Makes sure the context is connected and ready;
    // returns 0 or the PulseAudio error code (PA_ERR_TIMEOUT when `deadline` passed first).
    int Connect(Clock::time_point deadline);

    // Lock held. The ready context after a successful Connect.
    pa_context* Context() const { return context_; }

    // Lock held, never on the mainloop thread. Waits for `operation` to finish, then releases
    // it. On time-out the operation is cancelled, so its callback never runs afterwards: state
    // it points to may then be freed. Returns 0, PA_ERR_TIMEOUT, or the context's error code.
    int Complete(pa_operation* operation, Clock::time_point deadline);

    // Lock held, never on the mainloop thread. Waits until `done` answers true, re-asking after
    // every Signal; returns false when `deadline` passed first.
    bool Wait(const std::function<bool()>& done, Clock::time_point deadline);

    // Mainloop thread (from a callback). Wakes the threads in Wait.
    void Signal();

    // Lock held. The listener is called on the mainloop thread, under the lock, for every
    // change to a sink, a source or the server (its defaults) and on a Reset; it must only
    // record or post. After RemoveListener returns it is never called again.
    ListenerId AddListener(Listener listener);
    void RemoveListener(ListenerId id);

    // The library's text for a PulseAudio error code.
    static const char* ErrorText(int error);

private:
    PulseConnection();
    int StartContext();
    void DropContext();
    void Notify(const Event& event);
    // PulseAudio's callbacks, with access to the private members.
    struct Callbacks;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool everConnected_ = false;
    std::map<ListenerId, Listener> listeners_;
    ListenerId nextListener_ = 1;
};

}  // namespace wave
