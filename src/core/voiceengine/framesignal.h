#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace voe {

// Wakes the send worker when the device thread has queued a frame: one futex word, so the
// device thread never blocks on a lock nor makes a system call while the worker is awake, and the
// worker sleeps in the kernel at once instead of first spinning and yielding the processor (which a
// general-purpose semaphore does on every wait, 100 times a second here). One poster thread and one
// waiter.
class FrameSignal {
public:
    // Device thread (or shut-down): marks work and wakes the waiter.
    void Post();
    // Worker: true once something was posted since the last call that returned true, false
    // when `timeout` passed first.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::atomic<std::uint32_t> posted_{0};
    std::atomic<bool> waiting_{false};  // the waiter is (about to be) asleep: a post must wake it
    std::uint32_t seen_ = 0;
};

}  // namespace voe
