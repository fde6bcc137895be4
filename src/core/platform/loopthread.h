#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/ieventloop.h"

namespace orlisk {

// A worker thread that runs an event loop of its own, so that work posted to it (and timers it
// starts) run there one at a time. Created and stopped by one owner thread; Post from any.
// Starting and stopping wait a bounded time: a thread that does not end in time is left to end
// on its own (logged), so its owner never hangs.
class LoopThread {
public:
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    // Starts the thread and waits until its loop runs, or `wait` has passed.
    explicit LoopThread(const std::string& name, std::chrono::milliseconds wait = kDefaultWait);
    // Stop().
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // Whether the loop came up within the start wait.
    bool IsRunning() const;
    // Any thread. Runs `callback` on the loop; false when the loop is gone or never ran.
    bool Post(IEventLoop::Callback callback);
    // Runs `last` on the loop (the worker's clean-up), ends the loop and waits at most the wait
    // for the thread. Nothing after the first call.
    void Stop(IEventLoop::Callback last = {});

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    const std::chrono::milliseconds wait_;
};

}  // namespace orlisk
