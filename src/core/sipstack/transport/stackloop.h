#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "platform/ieventloop.h"

namespace boost::asio {
class io_context;
}

namespace sip {

// The event loop of the SIP stack thread, over the stack's io_context: posted callbacks run
// as io_context handlers (posting wakes the socket wait), timers are kept here and fired by
// processTimers, and timeTillNext tells the thread how long it may wait for sockets. The stack
// thread makes it its current loop, so the stack's timers (keep-alive pongs, connecting,
// transactions) and any AsyncExec on that thread run through it. Owned by the SipStack.
class StackLoop final : public orlisk::IEventLoop {
public:
    explicit StackLoop(boost::asio::io_context& io);
    ~StackLoop() override;

    bool Post(Callback callback) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                       Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsLoopThread() const override;

    // Makes this the calling thread's current loop, and records that thread as the loop's
    // thread, until the guard goes; then the thread bound before is the loop's thread again.
    class Binding {
    public:
        explicit Binding(StackLoop& loop);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        StackLoop& mLoop;
        IEventLoop* mPrevious;
        std::thread::id mPreviousThread;
    };

    // Time until the earliest timer is due (zero when overdue); max() without timers.
    std::chrono::milliseconds timeTillNext() const;
    // Fires every timer that is due, each at most once per call.
    void processTimers();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::shared_ptr<Callback> callback;
    };

    boost::asio::io_context& mIo;
    std::shared_ptr<std::atomic<bool>> mOpen;
    std::atomic<std::thread::id> mThread;
    std::map<TimerId, Timer> mTimers;
    std::set<std::pair<Clock::time_point, TimerId>> mDue;
    TimerId mNextId = 1;
};

}  // namespace sip
