#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace sip {

// A dedicated thread with a shutdown flag: run starts it on `thread()`, shutdown asks the body
// to return (the body tests isShutdown), join waits for it within a time limit, so that
// nobody waits for ever at exit. Created, run, shut down and joined by one owner thread; a
// derived class ends its thread in its own destructor, while its body still exists.
class ThreadIf {
public:
    ThreadIf();
    // A thread still running is given kDefaultJoinLimit, then left to run detached.
    virtual ~ThreadIf();
    ThreadIf(const ThreadIf&) = delete;
    ThreadIf& operator=(const ThreadIf&) = delete;

    static constexpr std::chrono::milliseconds kDefaultJoinLimit{5000};

    // Starts the thread; a second call does nothing.
    void run();
    // Any thread. Sets the flag; the body leaves at its next test of isShutdown.
    virtual void shutdown();
    bool isShutdown() const { return mShutdown.load(); }
    bool isRunning() const;

    // Waits up to `limit` for the body to return; true when it has (the thread is then joined,
    // also when it was never started).
    bool join(std::chrono::milliseconds limit);
    // Gives up on a thread that did not end: it goes on without an owner.
    void detach();

    // The thread's body.
    virtual void thread() = 0;

private:
    struct Finished;
    std::shared_ptr<Finished> mFinished;
    std::atomic<bool> mShutdown{false};
    std::thread mThread;
};

}  // namespace sip
