#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "platform/ieventloop.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace orlisk {

// The event loop of a thread that runs a GLib main context: the GUI thread (wxGTK runs the
// default context) or a worker that iterates a context of its own. Create it on that thread; it
// becomes the thread's current loop until destroyed. Posted callbacks run from one idle source
// in posting order, at GLib's default priority, those posted for the idle turn from another
// below the toolkit's paint. What posted callbacks post runs in the same iteration, after them
// (up to kPostRoundsPerDispatch batches): a chain of next turns costs the thread one wake-up;
// what is posted for the idle turn waits for the next one, behind the paint. All timers share one
// source at the default priority, ordered by expiry: the context's cost per iteration does not grow
// with the number of timers waiting.
class GlibEventLoop final : public IEventLoop {
public:
    static constexpr int kPostRoundsPerDispatch = 16;

    // `context` null means the calling thread's default context.
    explicit GlibEventLoop(GMainContext* context = nullptr);
    ~GlibEventLoop() override;

    bool Post(Callback callback) override;
    // Below GTK's layout and paint (GLib's default idle priority).
    bool PostIdle(Callback callback) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                       Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsLoopThread() const override;

    // Loop thread only. Iterates the context until `done` answers true or `timeout` passes;
    // returns what `done` answered last. For code that must wait a bounded time for its own
    // loop's work (shut-down, tests).
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Loop thread only. Dispatches the loop's work for `duration`, waking only for that work (no
    // polling tick): for a thread that just keeps its loop running meanwhile (a headless call).
    void RunFor(std::chrono::milliseconds duration);

    GMainContext* Context() const { return context_; }

private:
    struct PostQueue;
    struct TimerSource;
    // Times are GLib's monotonic clock, in microseconds.
    struct Timer {
        std::int64_t due;
        std::int64_t interval;
        bool repeating;
        std::shared_ptr<Callback> callback;
    };
    // Microseconds until the earliest expiry, zero when one is due; -1 without timers.
    std::int64_t TimeTillNextTimer(std::int64_t now) const;
    // Fires the timers due at `now`, each at most once.
    void FireDueTimers(std::int64_t now);

    GMainContext* context_;
    std::thread::id thread_;
    IEventLoop* previous_;
    std::shared_ptr<PostQueue> posts_;
    std::shared_ptr<PostQueue> idlePosts_;
    std::map<TimerId, Timer> timers_;
    std::set<std::pair<std::int64_t, TimerId>> expiries_;
    GSource* timerSource_;
    TimerId nextTimerId_ = 1;
};

}  // namespace orlisk
