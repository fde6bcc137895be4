#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace orlisk {

// The event loop of one thread: the thread's GLib main context in the program, a virtual-time
// loop in tests. Engine code finds its thread's loop through Current() rather than being handed
// one. Timers and posted callbacks run on the loop's thread, one at a time. Calls marked "loop
// thread only" check the calling thread in debug builds (an assertion), so a call from the wrong
// thread is caught where it is made, not as a rare race.
class IEventLoop {
public:
    using Callback = std::function<void()>;
    using TimerId = std::uint64_t;

    // A way to post to the loop that stays safe after the loop is gone: posts are then refused.
    // Objects that may outlive the loop they post to (thread switchers, workers) keep one.
    class Handle {
    public:
        // Any thread. False when the loop is gone or refuses the callback.
        bool Post(Callback callback);
        bool PostIdle(Callback callback);

    private:
        friend class IEventLoop;
        std::mutex mutex_;
        IEventLoop* loop_ = nullptr;
    };

    IEventLoop();
    IEventLoop(const IEventLoop&) = delete;
    IEventLoop& operator=(const IEventLoop&) = delete;
    virtual ~IEventLoop();

    std::shared_ptr<Handle> GetHandle() const { return handle_; }

    // Any thread. Queues the callback to run on the loop's thread after everything queued before
    // it; never runs it inside the call, also when called on the loop's thread. Returns false
    // when the loop takes no more work (it is being destroyed); the callback is then dropped.
    virtual bool Post(Callback callback) = 0;

    // Any thread. As Post, but the callback waits for the loop's idle turn: on the toolkit's loop
    // the input, layout and painting that are due run first, and callbacks posted with Post run
    // before it. For work that yields between slices so that the user sees its progress. Loops
    // that paint nothing run it as Post does.
    virtual bool PostIdle(Callback callback) { return Post(std::move(callback)); }

    // Loop thread only. Calls back once after `interval`, or every `interval` while `repeating`,
    // until stopped. Expiries missed while the thread was busy are coalesced into one. Returns a
    // non-zero id.
    virtual TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                               Callback callback) = 0;

    // Loop thread only. The callback does not run again once this returns, also when an expiry
    // is already due; a callback may stop its own timer. Unknown ids are ignored.
    virtual void StopTimer(TimerId id) = 0;

    // Whether the calling thread is the loop's thread.
    virtual bool IsLoopThread() const = 0;

    // The calling thread's loop, or null when it has none.
    static IEventLoop* Current();
    // The calling thread's loop; throws std::logic_error "<user> needs an event loop on its
    // thread" when it has none.
    static IEventLoop& CurrentFor(const char* user);

protected:
    // Implementations make themselves their thread's current loop for their lifetime.
    static IEventLoop* SetCurrent(IEventLoop* loop);
    // Implementations call it first in their destructors, before their queues go away.
    void CloseHandle();

private:
    std::shared_ptr<Handle> handle_;
};

}  // namespace orlisk
