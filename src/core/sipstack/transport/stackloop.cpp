#include "sipstack/transport/stackloop.h"

#include <cassert>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace sip {

StackLoop::StackLoop(boost::asio::io_context& io)
    : mIo(io),
      mOpen(std::make_shared<std::atomic<bool>>(true)),
      mThread(std::this_thread::get_id()) {}

StackLoop::~StackLoop() {
    // First, as the loop interface asks: a handle's post from another thread must not reach
    // this loop while it is being taken apart.
    CloseHandle();
    mOpen->store(false);
}

bool StackLoop::Post(Callback callback) {
    if (!mOpen->load()) {
        return false;
    }
    boost::asio::post(mIo, [open = mOpen, callback = std::move(callback)] {
        if (open->load()) {
            callback();
        }
    });
    return true;
}

orlisk::IEventLoop::TimerId StackLoop::StartTimer(std::chrono::milliseconds interval,
                                                  bool repeating, Callback callback) {
    assert(IsLoopThread() && "StartTimer: loop thread only");
    const TimerId id = mNextId++;
    const auto due = Clock::now() + interval;
    mTimers.emplace(
        id, Timer{due, interval, repeating, std::make_shared<Callback>(std::move(callback))});
    mDue.emplace(due, id);
    return id;
}

void StackLoop::StopTimer(TimerId id) {
    assert(IsLoopThread() && "StopTimer: loop thread only");
    auto it = mTimers.find(id);
    if (it == mTimers.end()) {
        return;
    }
    mDue.erase({it->second.due, id});
    mTimers.erase(it);
}

bool StackLoop::IsLoopThread() const { return mThread.load() == std::this_thread::get_id(); }

std::chrono::milliseconds StackLoop::timeTillNext() const {
    assert(IsLoopThread() && "timeTillNext: loop thread only");
    if (mDue.empty()) {
        return std::chrono::milliseconds::max();
    }
    const auto left = mDue.begin()->first - Clock::now();
    // Rounded up, so that a wait of that length finds the timer due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
    return ms.count() > 0 ? ms : std::chrono::milliseconds(0);
}

void StackLoop::processTimers() {
    assert(IsLoopThread() && "processTimers: loop thread only");
    const auto now = Clock::now();
    std::vector<TimerId> due;
    for (auto it = mDue.begin(); it != mDue.end() && it->first <= now; ++it) {
        due.push_back(it->second);
    }
    for (TimerId id : due) {
        auto it = mTimers.find(id);
        if (it == mTimers.end()) {
            continue;  // stopped by an earlier callback
        }
        auto callback = it->second.callback;
        mDue.erase({it->second.due, id});
        if (it->second.repeating) {
            // Missed expiries are coalesced into this one.
            it->second.due = now + it->second.interval;
            mDue.emplace(it->second.due, id);
        } else {
            mTimers.erase(it);
        }
        (*callback)();
    }
}

StackLoop::Binding::Binding(StackLoop& loop)
    : mLoop(loop),
      mPrevious(SetCurrent(&loop)),
      mPreviousThread(loop.mThread.exchange(std::this_thread::get_id())) {}

// The loop goes back to the thread it belonged to before (its owner, who takes it apart).
StackLoop::Binding::~Binding() {
    mLoop.mThread.store(mPreviousThread);
    SetCurrent(mPrevious);
}

}  // namespace sip
