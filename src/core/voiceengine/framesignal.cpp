#include "voiceengine/framesignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace voe {

void FrameSignal::Post() {
    // Sequentially consistent with the waiter's flag: either the waiter sees this post before it
    // sleeps, or this sees it asleep (or about to sleep, which the futex's value check catches).
    posted_.fetch_add(1);
    if (waiting_.load()) {
        syscall(SYS_futex, &posted_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

bool FrameSignal::WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint32_t now = posted_.load(std::memory_order_acquire);
        if (now != seen_) {
            seen_ = now;
            return true;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        waiting_.store(true);
        now = posted_.load();
        if (now == seen_) {
            // Sleeps only while the word still holds what was read: a post in between returns
            // at once.
            syscall(SYS_futex, &posted_, FUTEX_WAIT_PRIVATE, now, &relative, nullptr, 0);
        }
        waiting_.store(false);
    }
}

}  // namespace voe
