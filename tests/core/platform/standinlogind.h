#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace sdbus {
class IConnection;
class IObject;
}  // namespace sdbus

// A system bus of the test's own (a dbus-daemon with a system-like configuration; the
// environment's DBUS_SYSTEM_BUS_ADDRESS points at it) with a stand-in for logind on it: the
// manager's Inhibit call and sleep and shutdown signals, and the caller's session with its idle
// hint. The test drives it; it answers on a thread of its own. Create and destroy it on the test's
// main thread.
class StandInLogind {
public:
    StandInLogind();
    ~StandInLogind();

    // Emits the manager's PrepareForSleep / PrepareForShutdown signal (from the stand-in's own
    // thread, as logind would).
    void EmitPrepareForSleep(bool start);
    void EmitPrepareForShutdown(bool start);

    // The session's idle hint, and when it was set (CLOCK_MONOTONIC microseconds).
    void SetIdleHint(bool idle, std::uint64_t sinceMonotonicUs);

    // How many inhibitor locks were asked for, and with what ("what/who/mode").
    std::vector<std::string> InhibitRequests();
    // Whether the client still holds the lock it was given last.
    bool LastInhibitorHeld();
    // Waits until the client has let go of the last lock.
    bool AwaitInhibitorReleased(std::chrono::milliseconds timeout);

private:
    void Emit(const std::string& member, bool value);

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ChildProcess> daemon_;
    std::string address_;
    testsupport::ScopedEnv env_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> manager_;
    std::unique_ptr<sdbus::IObject> session_;
    std::atomic<bool> idleHint_{false};
    std::atomic<std::uint64_t> idleSince_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    int lastInhibitorReadEnd_ = -1;
};
