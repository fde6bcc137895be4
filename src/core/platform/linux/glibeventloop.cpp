#include "platform/linux/glibeventloop.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <mutex>

#include <glib.h>

#include "orliskutils/catchall.h"

namespace orlisk {

// Shared with the idle source that drains it, so a drain that is already scheduled stays safe
// while the loop goes away.
struct GlibEventLoop::PostQueue {
    std::mutex mutex;
    std::deque<Callback> queue;
    GSource* drain = nullptr;  // the scheduled idle source, if any
    bool closed = false;
    GMainContext* context = nullptr;
    int priority = G_PRIORITY_DEFAULT;

    static gboolean Drain(gpointer data) {
        auto& self = **static_cast<std::shared_ptr<PostQueue>*>(data);
        std::deque<Callback> batch;
        {
            std::lock_guard lock(self.mutex);
            batch.swap(self.queue);
            if (self.drain) g_source_unref(self.drain);
            self.drain = nullptr;
        }
        // Callbacks posted while this batch runs go to a new drain, so they run later, not
        // nested in this one.
        for (auto& callback : batch) {
            try {
                callback();
            }
            ORLISK_CATCH_ALL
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

struct GlibEventLoop::TimerTag {
    GlibEventLoop* loop;
    TimerId id;
};

GlibEventLoop::GlibEventLoop(GMainContext* context)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref_thread_default()),
      thread_(std::this_thread::get_id()),
      previous_(SetCurrent(this)),
      posts_(std::make_shared<PostQueue>()),
      idlePosts_(std::make_shared<PostQueue>()) {
    posts_->context = context_;
    idlePosts_->context = context_;
    idlePosts_->priority = G_PRIORITY_DEFAULT_IDLE;
}

GlibEventLoop::~GlibEventLoop() {
    CloseHandle();
    posts_->Close();
    idlePosts_->Close();
    for (auto& [id, timer] : timers_) {
        g_source_destroy(timer.source);
        g_source_unref(timer.source);
    }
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
    const auto ms =
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(interval.count(), 0));
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&GlibEventLoop::OnTimer),
                          new TimerTag{this, id},
                          [](gpointer p) { delete static_cast<TimerTag*>(p); });
    timers_.emplace(id, Timer{source, std::make_shared<Callback>(std::move(callback)), repeating});
    g_source_attach(source, context_);
    return id;
}

void GlibEventLoop::StopTimer(TimerId id) {
    assert(IsLoopThread() && "StopTimer: loop thread only");
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    GSource* source = it->second.source;
    timers_.erase(it);
    g_source_destroy(source);
    g_source_unref(source);
}

int GlibEventLoop::OnTimer(void* data) {
    const auto* tag = static_cast<TimerTag*>(data);
    GlibEventLoop* loop = tag->loop;
    auto it = loop->timers_.find(tag->id);
    if (it == loop->timers_.end()) return G_SOURCE_REMOVE;
    // Keep the callback alive by our own reference: it may stop its timer or destroy its owner.
    std::shared_ptr<Callback> callback = it->second.callback;
    const bool repeating = it->second.repeating;
    if (!repeating) {
        g_source_unref(it->second.source);
        loop->timers_.erase(it);
    }
    try {
        (*callback)();
    }
    ORLISK_CATCH_ALL
    return repeating ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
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
