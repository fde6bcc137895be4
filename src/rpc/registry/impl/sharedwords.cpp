#include "rpc/registry/impl/sharedwords.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <atomic>
#include <thread>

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
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void SharedWords::Unlock(std::uint32_t& word) {
    std::uint32_t expected = Self();
    Atomic(word).compare_exchange_strong(expected, 0);
}

void SharedWords::ForceFree(std::uint32_t& word) {
    std::uint32_t held = Atomic(word).load();
    if (held != 0) Atomic(word).compare_exchange_strong(held, 0);
}

bool SharedWords::FreeIfHolderGone(std::uint32_t& word) {
    std::uint32_t held = Atomic(word).load();
    if (held == 0 || ProcessAlive(held)) return false;
    return Atomic(word).compare_exchange_strong(held, 0);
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
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*limit);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((*limit - seconds).count())};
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
