#include "platform/linux/glibeventloop.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <glib.h>

#include "orliskutils/catchall.h"

namespace orlisk {

// Shared with the idle source that drains it, so a drain that is already scheduled stays safe
// while the loop goes away.
struct GlibEventLoop::PostQueue {
    std::mutex mutex;
    std::vector<Callback> queue;
    GSource* drain = nullptr;  // the scheduled idle source, if any
    bool closed = false;
    GMainContext* context = nullptr;
    int priority = G_PRIORITY_DEFAULT;
    // How many batches one dispatch runs: each one those before it posted (a next turn, a
    // hand-over from another thread meanwhile). Bounded, so that work posting itself again lets
    // the loop's timers and sockets in.
    int rounds = 1;
    static constexpr std::size_t kKeptCapacity = 64;

    static gboolean Drain(gpointer data) {
        auto& self = **static_cast<std::shared_ptr<PostQueue>*>(data);
        for (int round = 0; round < self.rounds; ++round) {
            std::vector<Callback> batch;
            {
                std::lock_guard lock(self.mutex);
                batch.swap(self.queue);
                // While a batch runs its posts schedule a drain of their own, which a nested loop
                // of that batch (a modal dialog) dispatches. One not dispatched yet is this one's
                // next round: they run in this iteration instead of waking the loop again.
                if (self.drain) {
                    g_source_destroy(self.drain);
                    g_source_unref(self.drain);
                    self.drain = nullptr;
                }
            }
            if (batch.empty()) break;
            for (auto& callback : batch) {
                try {
                    callback();
                }
                ORLISK_CATCH_ALL
            }
            batch.clear();
            // The queue gets its storage back unless new posts have taken it meanwhile, so that a
            // hand-over costs no allocation of its own; a burst's large storage is let go.
            std::lock_guard lock(self.mutex);
            if (self.queue.empty() && !self.closed && batch.capacity() <= kKeptCapacity)
                self.queue.swap(batch);
        }
        return G_SOURCE_REMOVE;
    }

    static bool Add(const std::shared_ptr<PostQueue>& self, Callback callback) {
        std::lock_guard lock(self->mutex);
        if (self->closed) return false;
        self->queue.push_back(std::move(callback));
        self->ScheduleDrain(self);
        return true;
    }

    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        queue.clear();
        if (drain) {
            g_source_destroy(drain);
            g_source_unref(drain);
            drain = nullptr;
        }
    }

    // Called with the mutex held.
    void ScheduleDrain(const std::shared_ptr<PostQueue>& self) {
        if (drain) return;
        drain = g_idle_source_new();
        g_source_set_priority(drain, priority);
        g_source_set_callback(
            drain, &PostQueue::Drain, new std::shared_ptr<PostQueue>(self),
            [](gpointer p) { delete static_cast<std::shared_ptr<PostQueue>*>(p); });
        g_source_attach(drain, context);
    }
};

// The one source of all the loop's timers. It may be dispatched again from a nested loop that a
// timer's callback runs (a modal dialog), so that the other timers go on firing meanwhile.
struct GlibEventLoop::TimerSource {
    GSource base;
    GlibEventLoop* loop;

    static gboolean Prepare(GSource* source, gint* timeout) {
        const auto* self = reinterpret_cast<TimerSource*>(source);
        const std::int64_t left = self->loop->TimeTillNextTimer(g_source_get_time(source));
        // Rounded up: a wait that ends before the expiry would only wake the loop for nothing.
        *timeout = left < 0
                       ? -1
                       : static_cast<gint>(std::min<std::int64_t>((left + 999) / 1000, G_MAXINT));
        return left == 0;
    }
    static gboolean Check(GSource* source) {
        const auto* self = reinterpret_cast<TimerSource*>(source);
        return self->loop->TimeTillNextTimer(g_source_get_time(source)) == 0;
    }
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
        auto* self = reinterpret_cast<TimerSource*>(source);
        self->loop->FireDueTimers(g_source_get_time(source));
        return G_SOURCE_CONTINUE;
    }

    static GSource* Make(GlibEventLoop* loop) {
        static GSourceFuncs funcs = {&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};
        GSource* source = g_source_new(&funcs, sizeof(TimerSource));
        reinterpret_cast<TimerSource*>(source)->loop = loop;
        return source;
    }
};

GlibEventLoop::GlibEventLoop(GMainContext* context)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref_thread_default()),
      thread_(std::this_thread::get_id()),
      previous_(SetCurrent(this)),
      posts_(std::make_shared<PostQueue>()),
      idlePosts_(std::make_shared<PostQueue>()),
      timerSource_(TimerSource::Make(this)) {
    g_source_set_priority(timerSource_, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(timerSource_, TRUE);
    g_source_attach(timerSource_, context_);
    posts_->context = context_;
    idlePosts_->context = context_;
    posts_->rounds = kPostRoundsPerDispatch;
    idlePosts_->priority = G_PRIORITY_DEFAULT_IDLE;
}

GlibEventLoop::~GlibEventLoop() {
    CloseHandle();
    posts_->Close();
    idlePosts_->Close();
    g_source_destroy(timerSource_);
    g_source_unref(timerSource_);
    expiries_.clear();
    timers_.clear();
    if (Current() == this) SetCurrent(previous_);
    g_main_context_unref(context_);
}

bool GlibEventLoop::Post(Callback callback) { return PostQueue::Add(posts_, std::move(callback)); }

bool GlibEventLoop::PostIdle(Callback callback) {
    return PostQueue::Add(idlePosts_, std::move(callback));
}

IEventLoop::TimerId GlibEventLoop::StartTimer(std::chrono::milliseconds interval, bool repeating,
                                              Callback callback) {
    assert(IsLoopThread() && "StartTimer: loop thread only");
    const TimerId id = nextTimerId_++;
    const std::int64_t micros = std::max<std::int64_t>(interval.count(), 0) * 1000;
    // From the clock now, as a GLib timeout counts, not from the iteration's start.
    const std::int64_t due = g_get_monotonic_time() + micros;
    timers_.emplace(id,
                    Timer{due, micros, repeating, std::make_shared<Callback>(std::move(callback))});
    expiries_.emplace(due, id);
    return id;
}

void GlibEventLoop::StopTimer(TimerId id) {
    assert(IsLoopThread() && "StopTimer: loop thread only");
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    expiries_.erase({it->second.due, id});
    timers_.erase(it);
}

std::int64_t GlibEventLoop::TimeTillNextTimer(std::int64_t now) const {
    if (expiries_.empty()) return -1;
    return std::max<std::int64_t>(expiries_.begin()->first - now, 0);
}

void GlibEventLoop::FireDueTimers(std::int64_t now) {
    std::vector<TimerId> due;
    for (auto it = expiries_.begin(); it != expiries_.end() && it->first <= now; ++it)
        due.push_back(it->second);
    for (const TimerId id : due) {
        // An earlier callback, or a nested loop run by one, may have stopped, fired or restarted
        // it.
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.due > now) continue;
        Timer& timer = it->second;
        // Keep the callback alive by our own reference: it may stop its timer or destroy its owner.
        std::shared_ptr<Callback> callback = timer.callback;
        expiries_.erase({timer.due, id});
        const bool repeating = timer.repeating;
        // A repeating timer waits again once its callback is over, so that a nested loop run by
        // the callback does not fire it inside itself; expiries missed meanwhile are coalesced.
        if (!repeating) timers_.erase(it);
        try {
            (*callback)();
        }
        ORLISK_CATCH_ALL
        if (!repeating) continue;
        it = timers_.find(id);
        if (it == timers_.end()) continue;
        it->second.due = now + std::max<std::int64_t>(it->second.interval, 1);
        expiries_.emplace(it->second.due, id);
    }
}

bool GlibEventLoop::IsLoopThread() const { return std::this_thread::get_id() == thread_; }

bool GlibEventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    assert(IsLoopThread() && "RunUntil: loop thread only");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = done();
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        // Bound each blocking iteration so the deadline is honoured with nothing to dispatch.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context_);
        g_main_context_iteration(context_, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
        finished = done();
    }
    return finished;
}

void GlibEventLoop::RunFor(std::chrono::milliseconds duration) {
    assert(IsLoopThread() && "RunFor: loop thread only");
    bool over = false;
    GSource* end =
        g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(duration.count(), 0)));
    g_source_set_callback(
        end,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over, nullptr);
    g_source_attach(end, context_);
    while (!over) {
        g_main_context_iteration(context_, TRUE);
    }
    g_source_destroy(end);
    g_source_unref(end);
}

}  // namespace orlisk
