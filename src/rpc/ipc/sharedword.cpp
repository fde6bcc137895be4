#include "rpc/ipc/sharedword.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/processalive.h"

namespace varno::priv {

namespace {

// Set while a waiter sleeps on the word; process ids and counts stay far below it.
constexpr std::uint32_t kSleeper = 0x8000'0000u;
// A lock word is held for a copy of at most one chunk: a short spin usually gets it.
constexpr int kLockSpins = 500;
// A semaphore wait spins before it sleeps, for as long as spinning has lately paid: while the
// peer runs on another core, its hand-over lands within microseconds and the sleep, the wake-up
// call and the peer's trip through the scheduler are saved. On a busy machine the peer often
// waits for a core instead, and a spin would only take one from it: each miss halves the
// thread's spin, each hit doubles it.
constexpr auto kLongestSpin = std::chrono::microseconds(30);
constexpr auto kShortestSpin = std::chrono::microseconds(2);
thread_local std::chrono::nanoseconds t_spin = kLongestSpin;
// How long a sleeping lock waiter naps before it looks at the holder again.
constexpr auto kLockNap = std::chrono::milliseconds(10);
constexpr auto kLockPatience = std::chrono::milliseconds(100);

std::uint32_t* Address(SharedWord::Word& word) { return reinterpret_cast<std::uint32_t*>(&word); }

// Sleeps while `word` still holds `expected`, at most `timeout`. Shared (not process-private):
// the peer's wake comes through its own mapping of the same page.
void FutexWait(SharedWord::Word& word, std::uint32_t expected, std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) return;
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    relative.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    syscall(SYS_futex, Address(word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

void WakeSleepers(SharedWord::Word& word, std::uint32_t before) {
    if ((before & kSleeper) == 0) return;
    word.fetch_and(~kSleeper);
    SharedWord::Wake(word);
}

// Marks the word as slept on and sleeps while it stays as seen; `seen` is what made the caller
// wait (a count of 0, or a holder).
void Sleep(SharedWord::Word& word, std::uint32_t seen, std::chrono::nanoseconds timeout) {
    if ((seen & kSleeper) == 0 && !word.compare_exchange_strong(seen, seen | kSleeper)) return;
    FutexWait(word, seen | kSleeper, timeout);
}

void Relax() { __builtin_ia32_pause(); }

// getpid() is a system call each time, and every lock taken needs our id: it is kept, and
// forgotten in a forked child.
std::atomic<std::uint32_t> g_self{0};

std::uint32_t Self() {
    std::uint32_t self = g_self.load(std::memory_order_relaxed);
    if (self != 0) return self;
    static const int forgetInChild =
        pthread_atfork(nullptr, nullptr, [] { g_self.store(0, std::memory_order_relaxed); });
    static_cast<void>(forgetInChild);
    self = static_cast<std::uint32_t>(getpid());
    g_self.store(self, std::memory_order_relaxed);
    return self;
}

bool TryLock(SharedWord::Word& lock, std::uint32_t self) {
    std::uint32_t expected = 0;
    return lock.compare_exchange_strong(expected, self, std::memory_order_acquire);
}

// Tries to take a count for this thread's current spin time, and adapts that time.
bool Spin(SharedWord::Word& semaphore) {
    const auto until = std::chrono::steady_clock::now() + t_spin;
    for (;;) {
        // The clock is read between bursts: a burst takes well under a microsecond.
        for (int i = 0; i < 32; ++i) {
            if (SharedWord::TryWait(semaphore)) {
                t_spin = std::min<std::chrono::nanoseconds>(kLongestSpin, 2 * t_spin);
                return true;
            }
            Relax();
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    t_spin = std::max<std::chrono::nanoseconds>(kShortestSpin, t_spin / 2);
    return false;
}

}  // namespace

void SharedWord::Wake(Word& word) {
    syscall(SYS_futex, Address(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void SharedWord::Post(Word& semaphore) {
    WakeSleepers(semaphore, semaphore.fetch_add(1, std::memory_order_release));
}

bool SharedWord::TryWait(Word& semaphore) {
    std::uint32_t seen = semaphore.load(std::memory_order_relaxed);
    while ((seen & ~kSleeper) != 0) {
        if (semaphore.compare_exchange_weak(seen, seen - 1, std::memory_order_acquire)) {
            return true;
        }
    }
    return false;
}

bool SharedWord::Wait(Word& semaphore, std::chrono::microseconds timeout, bool spin) {
    if (spin && Spin(semaphore)) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!TryWait(semaphore)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return false;
        const std::uint32_t seen = semaphore.load();
        if ((seen & ~kSleeper) == 0) Sleep(semaphore, seen, left);
    }
    return true;
}

void SharedWord::Lock(Word& lock) {
    const std::uint32_t self = Self();
    for (int spin = 0; spin < kLockSpins; ++spin) {
        if (TryLock(lock, self)) return;
        Relax();
    }
    auto patience = std::chrono::steady_clock::now() + kLockPatience;
    while (!TryLock(lock, self)) {
        std::uint32_t seen = lock.load(std::memory_order_relaxed);
        if (seen == 0) continue;
        if (std::chrono::steady_clock::now() < patience) {
            Sleep(lock, seen, kLockNap);
            continue;
        }
        // Broken only when its holder is gone; waking the others lets them race for it too.
        if (!ProcessAlive(seen & ~kSleeper) && lock.compare_exchange_strong(seen, 0)) {
            WakeSleepers(lock, seen);
        }
        patience = std::chrono::steady_clock::now() + kLockPatience;
    }
}

void SharedWord::Unlock(Word& lock) {
    WakeSleepers(lock, lock.exchange(0, std::memory_order_release));
}

}  // namespace varno::priv
