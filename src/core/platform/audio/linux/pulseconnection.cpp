/*
 * Keeps a shared sound server connection on a threaded mainloop and passes server events to
 * listeners. A caller takes Lock, calls Connect, starts an operation and hands it to Complete;
 * both block in Wait, which gives up the lock while it sleeps and wakes when a callback calls
 * Signal. Context callbacks run on the mainloop thread and reach the listeners through Notify. A
 * failed or timed-out context is dropped and the next Connect builds another, while the listeners
 * stay registered.
 */
#include "platform/audio/linux/pulseconnection.h"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "orliskutils/logstatement.h"
#include "platform/audio/audiochannel.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/pulselibrary.h"

namespace wave {

namespace {

// Keep this in step with the switch in OnSubscription, which drops events of other facilities.
constexpr auto kSubscriptionMask = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);

bool IsFinal(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

void SignalFromOperation(pa_operation*, void* self) {
    static_cast<PulseConnection*>(self)->Signal();
}

// The timer only wakes Wait, whose loop then sees that the deadline has passed.
void SignalFromTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseConnection*>(self)->Signal();
}

PulseConnection::Change ChangeOf(pa_subscription_event_type_t type) {
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW: return PulseConnection::Change::New;
        case PA_SUBSCRIPTION_EVENT_REMOVE: return PulseConnection::Change::Removed;
        default: return PulseConnection::Change::Changed;
    }
}

// libpulse is opened here, by the first connection: MixerException when it cannot be had.
pa_threaded_mainloop* NewMainloop() {
    try {
        return PulseLibrary::Get().threaded_mainloop_new();
    } catch (const std::runtime_error& e) {
        throw MixerException(std::string("PulseConnection: ") + e.what(), 0);
    }
}

}  // namespace

// Nested so that functions with libpulse's callback signatures can reach the private members;
// `self` is the connection given at registration.
struct PulseConnection::Callbacks {
    static void OnContextState(pa_context* context, void* self);
    static void OnSubscription(pa_context* context, pa_subscription_event_type_t type,
                               std::uint32_t index, void* self);
};

// Listeners and callbacks must not take this lock: they run on the mainloop thread, where libpulse
// forbids it.
PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection) {
    PulseLibrary::Get().threaded_mainloop_lock(connection_.mainloop_);
}

PulseConnection::Lock::~Lock() {
    PulseLibrary::Get().threaded_mainloop_unlock(connection_.mainloop_);
}

std::shared_ptr<PulseConnection> PulseConnection::Shared() {
    static std::mutex mutex;
    static std::shared_ptr<PulseConnection> shared;
    std::lock_guard lock(mutex);
    // If the constructor throws, `shared` stays empty and the next call tries again. Once made,
    // the connection is kept by this static even when no user is left.
    if (!shared) shared.reset(new PulseConnection);
    return shared;
}

PulseConnection::PulseConnection() : mainloop_(NewMainloop()) {
    if (!mainloop_) throw MixerException("PulseConnection: can't create the mainloop", 0);
    PulseLibrary::Get().threaded_mainloop_set_name(mainloop_, "pulseaudio");
    if (const int error = PulseLibrary::Get().threaded_mainloop_start(mainloop_); error < 0) {
        // The destructor does not run for a constructor that throws, so the mainloop is freed
        // here.
        PulseLibrary::Get().threaded_mainloop_free(mainloop_);
        throw MixerException("PulseConnection: can't start the mainloop", error);
    }
}

PulseConnection::~PulseConnection() {
    {
        // The block releases the lock before the stop below, which waits for the mainloop thread;
        // that thread needs the lock to finish.
        Lock lock(*this);
        DropContext();
    }
    PulseLibrary::Get().threaded_mainloop_stop(mainloop_);
    PulseLibrary::Get().threaded_mainloop_free(mainloop_);
}

// Call with the lock held. A context that is already ready returns 0 even past the deadline,
// because Wait tests its condition first.
int PulseConnection::Connect(Clock::time_point deadline) {
    if (context_ && IsFinal(PulseLibrary::Get().context_get_state(context_))) DropContext();
    if (!context_) {
        if (const int error = StartContext()) return error;
    }
    const bool settled = Wait(
        [this] {
            const auto state = PulseLibrary::Get().context_get_state(context_);
            return state == PA_CONTEXT_READY || IsFinal(state);
        },
        deadline);
    if (!settled) {
        // A server that accepted the connection but never answers is given up, so the next
        // request starts afresh instead of waiting on the same handshake again.
        DropContext();
        return PA_ERR_TIMEOUT;
    }
    if (PulseLibrary::Get().context_get_state(context_) != PA_CONTEXT_READY) {
        // The error is read before DropContext clears the context. A plain 0 would look like
        // success, hence the fallback.
        const int error = PulseLibrary::Get().context_errno(context_);
        DropContext();
        return error ? error : PA_ERR_CONNECTIONREFUSED;
    }
    return 0;
}

// A new context that starts connecting to the server PULSE_SERVER (or the session's default)
// names; 0 or the error that stopped it at once.
int PulseConnection::StartContext() {
    pa_proplist* properties = PulseLibrary::Get().proplist_new();
    PulseLibrary::Get().proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Dialcraft");
    PulseLibrary::Get().proplist_sets(properties, PA_PROP_APPLICATION_ID, "dialcraft");
    context_ = PulseLibrary::Get().context_new_with_proplist(
        PulseLibrary::Get().threaded_mainloop_get_api(mainloop_), "Dialcraft", properties);
    PulseLibrary::Get().proplist_free(properties);
    if (!context_) return PA_ERR_INTERNAL;
    // Registered before connecting, so that no state change goes by without waking Connect.
    PulseLibrary::Get().context_set_state_callback(context_, &Callbacks::OnContextState, this);
    // Never start a server of our own: the desktop session runs one or there is none.
    if (PulseLibrary::Get().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0) {
        const int error = PulseLibrary::Get().context_errno(context_);
        DropContext();
        return error;
    }
    return 0;
}

// Call with the lock held. It takes over the caller's reference to the operation and releases it
// whether the operation finishes, is cancelled or times out.
int PulseConnection::Complete(pa_operation* operation, Clock::time_point deadline) {
    if (!operation) return PulseLibrary::Get().context_errno(context_);
    PulseLibrary::Get().operation_set_state_callback(operation, &SignalFromOperation, this);
    const bool finished = Wait(
        [operation] {
            return PulseLibrary::Get().operation_get_state(operation) != PA_OPERATION_RUNNING;
        },
        deadline);
    const bool cancelled =
        PulseLibrary::Get().operation_get_state(operation) == PA_OPERATION_CANCELLED;
    // Cancelling keeps the operation's own result callback from running after the caller has
    // stopped waiting.
    if (!finished) PulseLibrary::Get().operation_cancel(operation);
    PulseLibrary::Get().operation_set_state_callback(operation, nullptr, nullptr);
    PulseLibrary::Get().operation_unref(operation);
    if (!finished) return PA_ERR_TIMEOUT;
    if (!cancelled) return 0;
    // A disconnect cancels running operations, and another thread may have dropped the context
    // while Wait had released the lock, so it can be null here.
    const int error = context_ ? PulseLibrary::Get().context_errno(context_) : 0;
    return error ? error : PA_ERR_CONNECTIONTERMINATED;
}

bool PulseConnection::Wait(const std::function<bool()>& done, Clock::time_point deadline) {
    pa_mainloop_api* api = PulseLibrary::Get().threaded_mainloop_get_api(mainloop_);
    pa_time_event* timer = nullptr;
    bool result = done();
    while (!result && Clock::now() < deadline) {
        if (!timer) {
            // The timer takes a time of day, so the time left is converted: 300 ms to go adds
            // 300000 microseconds to the current time.
            const auto remaining =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            struct timeval when {};
            PulseLibrary::Get().timeval_add(PulseLibrary::Get().gettimeofday(&when),
                                            static_cast<pa_usec_t>(remaining.count()));
            timer = api->time_new(api, &when, &SignalFromTimer, this);
        }
        // This releases the lock while sleeping, which lets the callbacks run. Signal is shared by
        // all waiters, so a wake-up proves nothing until done() is tested again.
        PulseLibrary::Get().threaded_mainloop_wait(mainloop_);
        result = done();
    }
    if (timer) api->time_free(timer);
    return result;
}

void PulseConnection::Signal() { PulseLibrary::Get().threaded_mainloop_signal(mainloop_, 0); }

// Adding and removing need the lock, because Notify walks the map on the mainloop thread.
PulseConnection::ListenerId PulseConnection::AddListener(Listener listener) {
    const ListenerId id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::RemoveListener(ListenerId id) { listeners_.erase(id); }

const char* PulseConnection::ErrorText(int error) { return PulseLibrary::Get().strerror(error); }

void PulseConnection::DropContext() {
    if (!context_) return;
    // The callbacks go first: disconnecting changes the state to terminated, which would otherwise
    // be reported to the listeners as a lost server.
    PulseLibrary::Get().context_set_state_callback(context_, nullptr, nullptr);
    PulseLibrary::Get().context_set_subscribe_callback(context_, nullptr, nullptr);
    PulseLibrary::Get().context_disconnect(context_);
    PulseLibrary::Get().context_unref(context_);
    context_ = nullptr;
}

void PulseConnection::Notify(const Event& event) {
    // A listener may not add or remove listeners (it runs under the lock and only posts).
    for (const auto& [id, listener] : listeners_) listener(event);
}

void PulseConnection::Callbacks::OnContextState(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    const auto state = PulseLibrary::Get().context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        ORLISK_LOG(g_audioChannel, orlisk::sev::info)
            << L"Connected to the sound server " << PulseLibrary::Get().context_get_server(context);
        PulseLibrary::Get().context_set_subscribe_callback(context, &Callbacks::OnSubscription,
                                                           self);
        // The subscription is not awaited; the unref gives up only our reference and the request
        // goes on.
        if (pa_operation* op =
                PulseLibrary::Get().context_subscribe(context, kSubscriptionMask, nullptr, nullptr))
            PulseLibrary::Get().operation_unref(op);
        // The first connection sends no Reset. Later ones do, because changes made while
        // disconnected brought no events.
        if (connection->everConnected_) connection->Notify({Facility::Server, Change::Reset, 0});
        connection->everConnected_ = true;
    } else if (IsFinal(state)) {
        ORLISK_LOG(g_audioChannel, orlisk::sev::warning)
            << L"Lost the sound server: "
            << PulseLibrary::Get().strerror(PulseLibrary::Get().context_errno(context));
        // The context is left for the next Connect to drop, since this call comes from inside it.
        connection->Notify({Facility::Server, Change::Reset, 0});
    }
    connection->Signal();
}

void PulseConnection::Callbacks::OnSubscription(pa_context*, pa_subscription_event_type_t type,
                                                std::uint32_t index, void* self) {
    Facility facility;
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SINK: facility = Facility::Sink; break;
        case PA_SUBSCRIPTION_EVENT_SOURCE: facility = Facility::Source; break;
        case PA_SUBSCRIPTION_EVENT_SERVER: facility = Facility::Server; break;
        default: return;
    }
    static_cast<PulseConnection*>(self)->Notify({facility, ChangeOf(type), index});
}

}  // namespace wave
