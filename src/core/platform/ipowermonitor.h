#pragma once

#include <functional>
#include <memory>

namespace boost::signals2 {
class scoped_connection;
}

// Tells the engine when the computer is about to sleep, when it has woken up, and when the
// session or the system is about to end. Created once by the engine at start and shared with
// every user account; its signals are raised on the thread that created it (the GUI thread), and
// the system waits until the listeners have returned.
class IPowerMonitor {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    // The platform's power monitor (on Linux: logind and SIGTERM).
    static std::unique_ptr<IPowerMonitor> Create();

    IPowerMonitor() = default;
    virtual ~IPowerMonitor() = default;
    IPowerMonitor(const IPowerMonitor&) = delete;
    IPowerMonitor& operator=(const IPowerMonitor&) = delete;

    // Each handler stays connected while a copy of its handle lives.
    virtual Connection ConnectOnSuspend(std::function<void()> handler) = 0;
    virtual Connection ConnectOnResume(std::function<void()> handler) = 0;
    virtual Connection ConnectOnQueryEndSession(std::function<void()> handler) = 0;
    // For an end-of-session listener that ends the program itself once its work is done (signing
    // out takes a round trip): a termination request (SIGTERM) then leaves the ending to it
    // instead of ending the process as soon as the listeners have returned.
    virtual void PostponeTermination() {}
};
