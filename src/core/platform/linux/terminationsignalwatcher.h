#pragma once

#include <csignal>
#include <functional>
#include <thread>

// Turns SIGTERM (the session manager ending the session, a service stop) into a call on a thread
// of its own, so that listeners can sign out before the program ends. The handler only writes to
// a pipe; everything else happens on the watcher's thread. One per process (the power monitor's);
// a second one stays inactive.
class TerminationSignalWatcher {
public:
    explicit TerminationSignalWatcher(std::function<void()> onTerminate);
    // Restores the earlier SIGTERM disposition and stops the thread.
    ~TerminationSignalWatcher();
    TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) = delete;

    bool IsActive() const { return thread_.joinable(); }

    // Once the listeners are done: restores the earlier disposition and raises SIGTERM again, so
    // the program ends as it was asked to (or the earlier handler runs).
    void Finish();

private:
    void Run();
    void Restore();

    std::function<void()> onTerminate_;
    int stop_ = -1;
    bool installed_ = false;
    struct sigaction previous_ {};
    std::thread thread_;
};
