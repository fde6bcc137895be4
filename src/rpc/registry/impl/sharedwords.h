#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tcp_pnp::impl {

struct RegistryEntry;

// Atomic operations on the lock and semaphore words of shared registry entries. A lock word is
// 0 when free and the holder's process id when held; a semaphore word is a count. A lock's waiter
// and a semaphore's taker sleep on the word (a futex on the shared mapping): every release of a
// lock and every Post wakes them.
class SharedWords {
public:
    static bool TryLock(std::uint32_t& word);
    // Sleeps until the lock is taken (true) or `deadline` passes (false).
    static bool LockUntil(std::uint32_t& word, std::chrono::steady_clock::time_point deadline);
    static void Unlock(std::uint32_t& word);
    // Frees the lock whoever holds it.
    static void ForceFree(std::uint32_t& word);
    // Frees the lock only if its holder is a process that no longer exists; true when it did.
    static bool FreeIfHolderGone(std::uint32_t& word);

    // Adds one to the count and wakes whoever sleeps on the word, in any process.
    static void Post(std::uint32_t& word);
    static bool TryWait(std::uint32_t& word);
    // Takes one from the count, sleeping until a Post comes; false when `deadline` passes first.
    static bool AwaitPost(std::uint32_t& word, std::chrono::steady_clock::time_point deadline);
    // Sleeps while the count is 0, at most `limit` when one is given; returns once a Post has
    // come (without taking it), at the limit, or at a spurious wake-up, so callers check what
    // they wait for again.
    static void SleepWhileEmpty(std::uint32_t& word,
                                std::optional<std::chrono::nanoseconds> limit = std::nullopt);
    static void Drain(std::uint32_t& word);

    // Whether the entry's owner is alive: it answers a liveness probe within about 90 ms, or its
    // process still exists.
    static bool ProbeOwner(RegistryEntry& entry);
    // ProbeOwner for several entries at once, in about the time of one probe; one result per
    // entry, in order.
    static std::vector<bool> ProbeOwners(std::span<RegistryEntry* const> entries);
};

}  // namespace tcp_pnp::impl
