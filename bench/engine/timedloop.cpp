/*
 * Forwards posts and timers to the inner loop, wrapping each callback so that it stamps the
 * thread's CPU clock just before it runs, the stamp MsInCallback subtracts.
 */
#include "timedloop.h"

#include <time.h>

#include <memory>
#include <utility>

namespace enginebench {

TimedLoop::TimedLoop(testsupport::VirtualEventLoop& inner)
    : inner_(inner), previous_(SetCurrent(this)) {}

TimedLoop::~TimedLoop() {
    CloseHandle();
    // Only while still current, so a loop installed later is not displaced.
    if (Current() == this) SetCurrent(previous_);
}

orlisk::IEventLoop::Callback TimedLoop::Timed(Callback callback) {
    // Captures this: the loop must outlive callbacks still pending in the inner one. Copies of the
    // wrapper share one callback and its state.
    return [this, callback = std::make_shared<Callback>(std::move(callback))] {
        startedMs_ = ThreadCpuMs();
        (*callback)();
    };
}

bool TimedLoop::Post(Callback callback) { return inner_.Post(Timed(std::move(callback))); }

orlisk::IEventLoop::TimerId TimedLoop::StartTimer(std::chrono::milliseconds interval,
                                                  bool repeating, Callback callback) {
    return inner_.StartTimer(interval, repeating, Timed(std::move(callback)));
}

void TimedLoop::StopTimer(TimerId id) { inner_.StopTimer(id); }

bool TimedLoop::IsLoopThread() const { return inner_.IsLoopThread(); }

// Meaningful only on the loop's thread, as the clock is per thread.
double TimedLoop::MsInCallback() const { return ThreadCpuMs() - startedMs_; }

double TimedLoop::ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // 2 s and 500000 ns give 2000.5.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace enginebench
