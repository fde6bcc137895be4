#include "voiceengine/realtimeaudioclock.h"

#include <chrono>

namespace voe {

RealTimeAudioClock::~RealTimeAudioClock() { StopThread(); }

void RealTimeAudioClock::Add(IClockListener& listener) {
    {
        std::lock_guard lock(mutex_);
        listeners_.Add(listener);
        if (thread_.joinable()) {
            return;
        }
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void RealTimeAudioClock::Remove(IClockListener& listener) {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        listeners_.Remove(listener);
        last = listeners_.Empty();
    }
    if (last) {
        StopThread();
    }
}

void RealTimeAudioClock::StopThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void RealTimeAudioClock::Run() {
    // Two 10 ms ticks per wake, as a sound server hands over a 20 ms period: every wake of this
    // thread (a timed sleep) and of the send worker behind it costs as much as the frames' work.
    constexpr int kTicksPerWake = 2;
    constexpr auto kPeriod = std::chrono::milliseconds(10 * kTicksPerWake);
    auto deadline = std::chrono::steady_clock::now() + kPeriod;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (wake_.wait_until(lock, deadline, [this] { return stop_; })) {
            break;
        }
        listeners_.TickAll(kTicksPerWake);
        deadline += kPeriod;
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline + 5 * kPeriod) {
            deadline = now + kPeriod;  // a stall (debugger, overloaded machine): don't burst
        }
    }
}

}  // namespace voe
