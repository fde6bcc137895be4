#include "support/virtualeventloop.h"

#include <algorithm>
#include <cassert>

#include "orliskutils/catchall.h"

namespace testsupport {

VirtualEventLoop::VirtualEventLoop()
    : thread_(std::this_thread::get_id()), previous_(SetCurrent(this)) {}

VirtualEventLoop::~VirtualEventLoop() {
    CloseHandle();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        posts_.clear();
    }
    if (Current() == this) SetCurrent(previous_);
}

void VirtualEventLoop::Leave() {
    if (Current() == this) SetCurrent(previous_);
}

void VirtualEventLoop::Enter() {
    if (Current() != this) previous_ = SetCurrent(this);
}

bool VirtualEventLoop::Post(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        posts_.push_back(std::move(callback));
    }
    posted_.notify_all();
    return true;
}

orlisk::IEventLoop::TimerId VirtualEventLoop::StartTimer(std::chrono::milliseconds interval,
                                                         bool repeating, Callback callback) {
    assert(IsLoopThread() && "StartTimer: loop thread only");
    const TimerId id = nextTimerId_++;
    interval = std::max(interval, std::chrono::milliseconds(0));
    timers_.emplace(id, Timer{now_ + interval, interval, repeating, nextOrder_++,
                              std::make_shared<Callback>(std::move(callback))});
    return id;
}

void VirtualEventLoop::StopTimer(TimerId id) {
    assert(IsLoopThread() && "StopTimer: loop thread only");
    timers_.erase(id);
}

bool VirtualEventLoop::IsLoopThread() const { return std::this_thread::get_id() == thread_; }

std::size_t VirtualEventLoop::RunPending() {
    assert(IsLoopThread() && "RunPending: loop thread only");
    std::size_t ran = 0;
    for (;;) {
        Callback callback;
        {
            std::lock_guard lock(mutex_);
            if (posts_.empty()) return ran;
            callback = std::move(posts_.front());
            posts_.pop_front();
        }
        try {
            callback();
        }
        ORLISK_CATCH_ALL
        ++ran;
    }
}

bool VirtualEventLoop::FireNext(std::chrono::milliseconds until) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due > until) continue;
        if (next == timers_.end() || it->second.due < next->second.due ||
            (it->second.due == next->second.due && it->second.order < next->second.order)) {
            next = it;
        }
    }
    if (next == timers_.end()) return false;
    now_ = std::max(now_, next->second.due);
    auto callback = next->second.callback;
    if (next->second.repeating) {
        // A zero interval still moves on, or the clock could never pass this timer.
        next->second.due = now_ + std::max(next->second.interval, std::chrono::milliseconds(1));
        next->second.order = nextOrder_++;
    } else {
        timers_.erase(next);
    }
    try {
        (*callback)();
    }
    ORLISK_CATCH_ALL
    RunPending();
    return true;
}

void VirtualEventLoop::AdvanceBy(std::chrono::milliseconds duration) {
    const auto target = now_ + duration;
    RunPending();
    while (FireNext(target)) {
    }
    now_ = target;
}

bool VirtualEventLoop::AdvanceUntil(const std::function<bool()>& done,
                                    std::chrono::milliseconds limit) {
    const auto target = now_ + limit;
    RunPending();
    while (!done()) {
        if (!FireNext(target)) {
            now_ = target;
            return done();
        }
    }
    return true;
}

bool VirtualEventLoop::RunUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    RunPending();
    while (!done()) {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !posts_.empty(); })) return done();
        lock.unlock();
        RunPending();
    }
    return true;
}

}  // namespace testsupport
