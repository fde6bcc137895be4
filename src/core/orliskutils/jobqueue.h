#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orlisk {

// Hands work to one dedicated worker thread. Any thread posts callbacks; the worker runs them one
// at a time in posting order, either sleeping on the queue (RunForever, for a thread that does
// nothing else) or draining it at a point of its own loop (ProcessPending, for a thread that waits
// on sockets or transfers; whoever posts also wakes that wait, which the queue does not do).
// Owned by the object that owns the worker thread; destroy it after the thread has ended.
class JobQueue {
public:
    using Job = std::function<void()>;

    JobQueue() = default;
    // Queued jobs are discarded without running.
    ~JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Any thread: appends the job and wakes a sleeping worker. Jobs posted after Stop are kept
    // but never run.
    void Post(Job job);

    // Worker thread: runs jobs as they come, sleeping while there are none; returns only after
    // Stop, once the job in progress has finished.
    void RunForever();

    // Worker thread: runs what is queued, including jobs posted meanwhile, and returns when the
    // queue is empty or Stop was called.
    void ProcessPending();

    // Any thread: whether nothing is queued at this moment.
    bool IsEmpty() const;

    // Any thread: makes every running loop return after its current job; cannot be undone.
    void Stop();

private:
    // Runs `job` with the lock released. A job that throws is abandoned silently, and so is an
    // empty one: the worker must survive whatever it is given.
    static void RunUnlocked(std::unique_lock<std::mutex>& lock, Job job);
    Job TakeOldest();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopped_ = false;
};

}  // namespace orlisk
