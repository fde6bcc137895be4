#include "rpc/registry/impl/sharedwords.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include <atomic>

#include "platform/processalive.h"
#include "rpc/registry/impl/registryentry.h"

namespace tcp_pnp::impl {

namespace {

// How long probed owners have to answer, together.
constexpr std::chrono::milliseconds kAnswerWindow{90};

std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& word) { return std::atomic_ref(word); }

std::uint32_t Self() { return static_cast<std::uint32_t>(getpid()); }

// The words live in a mapping other processes share, so the futex operations are the shared
// (not the process-private) kind.
long Futex(std::uint32_t& word, int operation, std::uint32_t value,
           const timespec* timeout = nullptr) {
    return syscall(SYS_futex, &word, operation, value, timeout, nullptr, 0);
}

timespec Relative(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// Frees the lock if it still reads `held`, and wakes whoever sleeps on it.
bool Free(std::uint32_t& word, std::uint32_t held) {
    if (!Atomic(word).compare_exchange_strong(held, 0)) return false;
    Futex(word, FUTEX_WAKE, INT_MAX);
    return true;
}

}  // namespace

bool SharedWords::AwaitPost(std::uint32_t& word, std::chrono::steady_clock::time_point deadline) {
    while (!TryWait(word)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        SleepWhileEmpty(word, left);
    }
    return true;
}

bool SharedWords::TryLock(std::uint32_t& word) {
    std::uint32_t expected = 0;
    return Atomic(word).compare_exchange_strong(expected, Self());
}

bool SharedWords::LockUntil(std::uint32_t& word, std::chrono::steady_clock::time_point deadline) {
    while (!TryLock(word)) {
        const std::uint32_t held = Atomic(word).load();
        if (held == 0) continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        // Asleep while the word still names the holder: a release anywhere wakes it.
        const timespec timeout = Relative(left);
        Futex(word, FUTEX_WAIT, held, &timeout);
    }
    return true;
}

void SharedWords::Unlock(std::uint32_t& word) { Free(word, Self()); }

void SharedWords::ForceFree(std::uint32_t& word) {
    const std::uint32_t held = Atomic(word).load();
    if (held != 0) Free(word, held);
}

bool SharedWords::FreeIfHolderGone(std::uint32_t& word) {
    const std::uint32_t held = Atomic(word).load();
    if (held == 0 || ProcessAlive(held)) return false;
    return Free(word, held);
}

void SharedWords::Post(std::uint32_t& word) {
    Atomic(word).fetch_add(1);
    Futex(word, FUTEX_WAKE, INT_MAX);
}

void SharedWords::SleepWhileEmpty(std::uint32_t& word,
                                  std::optional<std::chrono::nanoseconds> limit) {
    // The kernel sleeps only while the word still reads 0, so a Post between the load and the
    // call is not missed.
    if (Atomic(word).load() != 0) return;
    if (!limit) {
        Futex(word, FUTEX_WAIT, 0);
        return;
    }
    if (*limit <= std::chrono::nanoseconds::zero()) return;
    const timespec timeout = Relative(*limit);
    Futex(word, FUTEX_WAIT, 0, &timeout);
}

bool SharedWords::TryWait(std::uint32_t& word) {
    std::uint32_t count = Atomic(word).load();
    while (count != 0) {
        if (Atomic(word).compare_exchange_weak(count, count - 1)) return true;
    }
    return false;
}

void SharedWords::Drain(std::uint32_t& word) { Atomic(word).store(0); }

bool SharedWords::ProbeOwner(RegistryEntry& entry) {
    RegistryEntry* one[] = {&entry};
    return ProbeOwners(one).front();
}

std::vector<bool> SharedWords::ProbeOwners(std::span<RegistryEntry* const> entries) {
    // All pings go out before the first wait, so the probes share one answering window instead
    // of each owner's answer time adding up across a full table. The prober sleeps on each
    // answer word in turn until its answer comes or the window closes.
    for (RegistryEntry* entry : entries) Post(entry->ping);
    std::vector<bool> alive(entries.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWindow;
    for (std::size_t i = 0; i < entries.size(); ++i)
        alive[i] = AwaitPost(entries[i]->pong, deadline);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (alive[i]) continue;
        // Take back the unanswered ping, so a later owner does not answer a stale one.
        TryWait(entries[i]->ping);
        // An owner whose answer was late (a loaded machine, or another prober's ping answered
        // first) is still alive while its process is.
        alive[i] = ProcessAlive(Atomic(entries[i]->ownerLock).load());
    }
    return alive;
}

}  // namespace tcp_pnp::impl
