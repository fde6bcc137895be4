#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace varno::priv {

// Operations on the 32-bit synchronisation words that live inside shared memory between two
// processes of the user. A semaphore word holds a count; a lock word is 0 when free and the
// holder's process id when held. A waiter spins briefly and then sleeps in a shared futex on the
// word, so an idle wait costs no processor time; every wait is bounded by its caller's timeout.
// The top bit of either word says that someone sleeps on it, so a post or an unlock makes a
// wake-up call only when it has someone to wake. Any thread of either process.
class SharedWord {
public:
    using Word = std::atomic<std::uint32_t>;
    static_assert(Word::is_always_lock_free && sizeof(Word) == sizeof(std::uint32_t));

    static void Post(Word& semaphore);
    // Takes one count if there is one; never waits.
    static bool TryWait(Word& semaphore);
    // Takes one count, waiting up to `timeout` for it; false when none came. `spin`: try for up
    // to a few tens of microseconds before sleeping (less while spinning keeps missing on this
    // thread), for a wait that has just begun (a re-armed wait that spun every time would keep
    // a core busy while the connection idles).
    static bool Wait(Word& semaphore, std::chrono::microseconds timeout, bool spin = true);

    // Wakes whoever sleeps on the word without changing it, so that it looks again at what
    // else it watches (a state, an interrupt).
    static void Wake(Word& word);

    // Takes the lock. A holder that keeps it past 100 ms loses it only when its process is gone
    // (killed inside the lock); a live holder is waited for.
    static void Lock(Word& lock);
    static void Unlock(Word& lock);
};

}  // namespace varno::priv
