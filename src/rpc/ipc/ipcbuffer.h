#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "rpc/ipc/sharedword.h"

namespace varno::priv {

// One direction of a connection, as it lies in shared memory: a single slot of up to 64 KiB
// handed over with the space and data semaphores, the writer's heartbeat semaphore, and the
// state, length and read position under the lock word. The peer writes this memory too, so
// nothing read from it is trusted: a length, read position or state out of range ends the
// connection as if the peer had closed it. Both processes' threads use it at once.
//
//   offset 0 space | 4 data | 8 heartbeat | 12 lock | 16 state | 20 length | 24 read position
//   28..65563 data area
class IpcBuffer {
public:
    enum State : std::uint8_t { kOpen = 0, kClosed = 1, kInterrupted = 2, kTimedOut = 3 };

    static constexpr std::uint32_t kCapacity = 65536;

    // Space 1 and everything else 0: an empty, open buffer.
    void Initialise();

    // Whether the state is open.
    bool IsOpen();
    // The state, as a holder of the lock word would read it; an unknown state counts as closed.
    State CurrentState();
    // Closes an open buffer and wakes a reader that waits on it; other states stay.
    void MarkClosed();

    // Wakes this side's and the peer's waits on the buffer, to look at its state and their
    // interrupt flags.
    void WakeWaiters();

    // Waits for `semaphore` of this buffer until a change of state or `interrupt` wakes it (and
    // looks at both every 500 ms in any case).
    // Throws TTransportException END_OF_FILE, INTERRUPTED or TIMED_OUT after the state; an
    // interrupt marks the buffer interrupted first.
    void WaitFor(SharedWord::Word& semaphore, const std::atomic<bool>& interrupt);

    // At most one chunk's unread bytes, at most `length`; waits for a chunk.
    std::uint32_t Read(std::uint8_t* out, std::uint32_t length, const std::atomic<bool>& interrupt);
    // All of `length`, in chunks of at most kCapacity, each after the reader took the last.
    void Write(const std::uint8_t* in, std::uint32_t length, const std::atomic<bool>& interrupt);
    // Waits until the reader has taken everything written.
    void Drain(const std::atomic<bool>& interrupt);
    // Whether unread data waits; takes nothing and never waits.
    bool HasData();

    SharedWord::Word& Heartbeat() { return heartbeat_; }

private:
    // Throws the exception that belongs to a state other than open.
    [[noreturn]] static void ThrowFor(State state);

    SharedWord::Word space_;
    SharedWord::Word data_;
    SharedWord::Word heartbeat_;
    SharedWord::Word lock_;
    std::atomic<std::uint8_t> state_;
    std::uint8_t padding_[3];
    std::atomic<std::uint32_t> length_;
    std::atomic<std::uint32_t> readPosition_;
    std::uint8_t bytes_[kCapacity];
};

}  // namespace varno::priv
