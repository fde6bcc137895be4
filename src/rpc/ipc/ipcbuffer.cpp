#include "rpc/ipc/ipcbuffer.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <cstring>

namespace varno::priv {

using apache::thrift::transport::TTransportException;

namespace {

// How often a waiting side looks at the state and its interrupt flag again, should no wake-up
// come: each change of either wakes the waits at once (only a peer writing nonsense does not),
// and every slice costs an idle connection a wake-up, on a busy machine a dear one.
constexpr auto kSlice = std::chrono::milliseconds(500);

// Holds a buffer's lock word for a scope.
class Locked {
public:
    explicit Locked(SharedWord::Word& lock) : lock_(lock) { SharedWord::Lock(lock_); }
    ~Locked() { SharedWord::Unlock(lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SharedWord::Word& lock_;
};

}  // namespace

void IpcBuffer::Initialise() {
    static_assert(offsetof(IpcBuffer, state_) == 16 && offsetof(IpcBuffer, length_) == 20 &&
                  offsetof(IpcBuffer, readPosition_) == 24 && offsetof(IpcBuffer, bytes_) == 28 &&
                  sizeof(IpcBuffer) == 65564);
    space_.store(1);
    data_.store(0);
    heartbeat_.store(0);
    lock_.store(0);
    state_.store(kOpen);
    length_.store(0);
    readPosition_.store(0);
}

IpcBuffer::State IpcBuffer::CurrentState() {
    // One byte, only ever stored whole under the lock word: an atomic load sees what a reader
    // holding the lock would, without making every wait and flush contend for the word.
    const auto state = state_.load(std::memory_order_acquire);
    return state <= kTimedOut ? static_cast<State>(state) : kClosed;
}

bool IpcBuffer::IsOpen() { return CurrentState() == kOpen; }

void IpcBuffer::MarkClosed() {
    {
        Locked locked(lock_);
        if (state_.load(std::memory_order_relaxed) != kOpen) return;
        SharedWord::TryWait(data_);
        state_.store(kClosed, std::memory_order_release);
    }
    SharedWord::Post(data_);
    SharedWord::Wake(space_);
}

void IpcBuffer::WakeWaiters() {
    SharedWord::Wake(space_);
    SharedWord::Wake(data_);
}

void IpcBuffer::ThrowFor(State state) {
    switch (state) {
        case kInterrupted: throw TTransportException(TTransportException::INTERRUPTED);
        case kTimedOut: throw TTransportException(TTransportException::TIMED_OUT);
        default: throw TTransportException(TTransportException::END_OF_FILE);
    }
}

void IpcBuffer::WaitFor(SharedWord::Word& semaphore, const std::atomic<bool>& interrupt) {
    for (bool first = true; !interrupt.load(); first = false) {
        if (const State state = CurrentState(); state != kOpen) ThrowFor(state);
        if (SharedWord::Wait(semaphore, kSlice, first)) return;
    }
    {
        Locked locked(lock_);
        state_.store(kInterrupted, std::memory_order_release);
    }
    WakeWaiters();
    throw TTransportException(TTransportException::INTERRUPTED);
}

std::uint32_t IpcBuffer::Read(std::uint8_t* out, std::uint32_t length,
                              const std::atomic<bool>& interrupt) {
    WaitFor(data_, interrupt);
    std::uint32_t count = 0;
    bool chunkLeft = false;
    {
        Locked locked(lock_);
        const std::uint32_t filled = length_.load(std::memory_order_relaxed);
        const std::uint32_t position = readPosition_.load(std::memory_order_relaxed);
        if (filled > kCapacity || position > filled) {
            // The peer wrote nonsense: it is gone for us, as if it had closed.
            state_.store(kClosed, std::memory_order_release);
            throw TTransportException(TTransportException::END_OF_FILE);
        }
        count = std::min(filled - position, length);
        std::memcpy(out, bytes_ + position, count);
        readPosition_.store(position + count, std::memory_order_relaxed);
        chunkLeft = position + count < filled;
    }
    // Posted after the lock is free: the peer it wakes takes the lock word next, and would
    // otherwise find it held through our wake-up call and go to sleep on it.
    SharedWord::Post(chunkLeft ? data_ : space_);
    return count;
}

void IpcBuffer::Write(const std::uint8_t* in, std::uint32_t length,
                      const std::atomic<bool>& interrupt) {
    while (length > 0) {
        WaitFor(space_, interrupt);
        const std::uint32_t chunk = std::min(length, kCapacity);
        {
            Locked locked(lock_);
            std::memcpy(bytes_, in, chunk);
            length_.store(chunk, std::memory_order_relaxed);
            readPosition_.store(0, std::memory_order_relaxed);
        }
        SharedWord::Post(data_);
        in += chunk;
        length -= chunk;
    }
}

void IpcBuffer::Drain(const std::atomic<bool>& interrupt) {
    WaitFor(space_, interrupt);
    SharedWord::Post(space_);
}

bool IpcBuffer::HasData() {
    if (!SharedWord::TryWait(data_)) return false;
    SharedWord::Post(data_);
    return true;
}

}  // namespace varno::priv
