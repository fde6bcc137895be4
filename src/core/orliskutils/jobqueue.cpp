#include "orliskutils/jobqueue.h"

#include <utility>

namespace orlisk {

void JobQueue::Post(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
}

void JobQueue::RunForever() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
        if (stopped_) break;
        RunUnlocked(lock, TakeOldest());
    }
}

void JobQueue::ProcessPending() {
    std::unique_lock lock(mutex_);
    while (!jobs_.empty() && !stopped_) RunUnlocked(lock, TakeOldest());
}

bool JobQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
}

void JobQueue::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
}

JobQueue::Job JobQueue::TakeOldest() {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void JobQueue::RunUnlocked(std::unique_lock<std::mutex>& lock, Job job) {
    lock.unlock();
    try {
        if (job) job();
    } catch (...) {
    }
    // What the job captured may post on destruction; free it before taking the lock again.
    job = nullptr;
    lock.lock();
}

}  // namespace orlisk
