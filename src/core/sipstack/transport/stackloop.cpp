#include "sipstack/transport/stackloop.h"

#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace sip {

StackLoop::StackLoop(boost::asio::io_context& io)
    : mIo(io),
      mOpen(std::make_shared<std::atomic<bool>>(true)),
      mThread(std::this_thread::get_id()) {}

StackLoop::~StackLoop() { mOpen->store(false); }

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
    const TimerId id = mNextId++;
    const auto due = Clock::now() + interval;
    mTimers.emplace(
        id, Timer{due, interval, repeating, std::make_shared<Callback>(std::move(callback))});
    mDue.emplace(due, id);
    return id;
}

void StackLoop::StopTimer(TimerId id) {
    auto it = mTimers.find(id);
    if (it == mTimers.end()) {
        return;
    }
    mDue.erase({it->second.due, id});
    mTimers.erase(it);
}

bool StackLoop::IsLoopThread() const { return mThread.load() == std::this_thread::get_id(); }

std::chrono::milliseconds StackLoop::timeTillNext() const {
    if (mDue.empty()) {
        return std::chrono::milliseconds::max();
    }
    const auto left = mDue.begin()->first - Clock::now();
    // Rounded up, so that a wait of that length finds the timer due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
    return ms.count() > 0 ? ms : std::chrono::milliseconds(0);
}

void StackLoop::processTimers() {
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

StackLoop::Binding::Binding(StackLoop& loop) : mLoop(loop), mPrevious(SetCurrent(&loop)) {
    mLoop.mThread.store(std::this_thread::get_id());
}

StackLoop::Binding::~Binding() { SetCurrent(mPrevious); }

}  // namespace sip
