#pragma once

#include <functional>
#include <memory>

#include "platform/ieventloop.h"

namespace mdl {

// Runs a callback after an interval, once or repeatedly, on the thread that created it. The
// owner keeps the object as a member and destroys it to cancel; there is no restart. Create,
// fire and destroy it on one thread, the one whose event loop is current at construction.
// A callback may destroy its own AsyncExec. Exceptions from the callback are logged and
// swallowed; a repeating timer keeps running.
class AsyncExec {
public:
    // `intervalMs` below 1 becomes 10 ms. Throws AsyncExecException when the thread has no
    // event loop.
    AsyncExec(std::function<void()> callback, int intervalMs, bool singleShot);
    // For "run next" rather than "run after a while": the callback runs once on the thread's
    // loop after the work already queued there, posted rather than timed, so the loop does not
    // wake again ~10 ms later for it. Destroying the object first cancels it, as for a timer.
    enum NextTurn { kNextTurn };
    AsyncExec(std::function<void()> callback, NextTurn);
    virtual ~AsyncExec();
    AsyncExec(const AsyncExec&) = delete;
    AsyncExec& operator=(const AsyncExec&) = delete;

protected:
    // The expiry; called by the loop only.
    virtual void Notify();

private:
    // Shared so that a callback that destroys this object still runs to its end.
    std::shared_ptr<std::function<void()>> callback_;
    orlisk::IEventLoop* loop_;
    orlisk::IEventLoop::TimerId id_ = 0;
    bool singleShot_;
};

}  // namespace mdl
