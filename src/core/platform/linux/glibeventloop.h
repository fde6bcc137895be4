#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "platform/ieventloop.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace orlisk {

// The event loop of a thread that runs a GLib main context: the GUI thread (wxGTK runs the
// default context) or a worker that iterates a context of its own. Create it on that thread; it
// becomes the thread's current loop until destroyed. Posted callbacks run from one idle source
// in posting order, at GLib's default priority, those posted for the idle turn from another
// below the toolkit's paint; timers are GLib timeout sources.
class GlibEventLoop final : public IEventLoop {
public:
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
    struct Timer {
        GSource* source;
        std::shared_ptr<Callback> callback;
        bool repeating;
    };
    struct TimerTag;
    static int OnTimer(void* tag);

    GMainContext* context_;
    std::thread::id thread_;
    IEventLoop* previous_;
    std::shared_ptr<PostQueue> posts_;
    std::shared_ptr<PostQueue> idlePosts_;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimerId_ = 1;
};

}  // namespace orlisk
