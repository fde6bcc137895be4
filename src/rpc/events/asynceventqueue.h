#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace api {

// The events of one client's event channel, written in posting order by one worker thread of
// their own, so the threads that raise events never wait for the client. Bounded: a client
// that stops reading fills the queue and loses its channel (the queue refuses everything from
// then on) instead of growing the engine's memory. Owned by its EventRelay; `post` from any
// thread, the destructor from the channel owner's thread.
class AsyncEventQueue {
public:
    // Events a client may lag behind before its channel is given up.
    static constexpr std::size_t kMaxEvents = 1000;

    explicit AsyncEventQueue(std::uint32_t id);
    ~AsyncEventQueue();
    AsyncEventQueue(const AsyncEventQueue&) = delete;
    AsyncEventQueue& operator=(const AsyncEventQueue&) = delete;

    // Appends the event and starts the worker on the first one. An event posted after the
    // channel was given up, or onto a full queue, is dropped (the latter gives the channel up).
    void post(std::function<void()> event);
    // Worker thread (from inside an event): the client cannot be written to any more; the
    // events still queued and every later one are dropped.
    void giveUp(const char* why);
    // Whether the channel was given up.
    bool isLost() const;

private:
    void start();
    void stop();
    void pump();
    // Under the lock.
    void loseChannel(const char* why);

    const std::uint32_t id_;
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stop_ = false;
    bool started_ = false;
    bool lost_ = false;
    std::deque<std::function<void()>> events_;
    std::thread worker_;
};

}  // namespace api
