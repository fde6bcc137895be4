#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ieventloop.h"

namespace testsupport {

// An event loop whose clock moves only when the test says so. Create it on the test's thread;
// it becomes that thread's current loop, so engine objects built afterwards run their timers and
// posted calls on it. Nothing runs until the test calls RunPending, AdvanceBy or RunUntil.
class VirtualEventLoop final : public orlisk::IEventLoop {
public:
    VirtualEventLoop();
    ~VirtualEventLoop() override;

    bool Post(Callback callback) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                       Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsLoopThread() const override;

    // Virtual time since construction.
    std::chrono::milliseconds Now() const { return now_; }

    // Runs posted callbacks, including those they post, until none is queued. Returns how many
    // ran.
    std::size_t RunPending();

    // Moves the clock forward by `duration`, firing each due timer at its own time in order of
    // expiry and running posted callbacks after each.
    void AdvanceBy(std::chrono::milliseconds duration);

    // Moves the clock forward one expiry at a time until `done` answers true or `limit` of
    // virtual time has passed; returns what `done` answered last.
    bool AdvanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Waits in real time for callbacks posted from other threads and runs them, until `done`
    // answers true or `timeout` passes. Virtual time does not move.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    std::size_t ActiveTimers() const { return timers_.size(); }

    // Puts back the thread's loop that this one replaced, and makes this one current again. A
    // test that has only some objects time themselves on this clock enters it around their
    // calls; the objects made meanwhile keep it, the rest keep the real loop.
    void Leave();
    void Enter();

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::uint64_t order;
        std::shared_ptr<Callback> callback;
    };
    // Fires the earliest timer due no later than `until`; false when there is none.
    bool FireNext(std::chrono::milliseconds until);

    std::thread::id thread_;
    IEventLoop* previous_;
    std::chrono::milliseconds now_{0};
    std::map<TimerId, Timer> timers_;
    TimerId nextTimerId_ = 1;
    std::uint64_t nextOrder_ = 0;

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Callback> posts_;
    bool closed_ = false;
};

}  // namespace testsupport
