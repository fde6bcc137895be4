#pragma once

#include <memory>

#include "platform/ipowermonitor.h"

// The Linux power monitor: logind's PrepareForSleep and PrepareForShutdown signals on the system
// bus, and SIGTERM as the end of the session. It holds a logind "delay" inhibitor lock, so the
// system waits (up to logind's InhibitDelayMaxSec) until the listeners have run on the GUI thread,
// then lets go of it; it takes a new one after each resume. Without logind (containers, CI) only
// SIGTERM is reported. Created and destroyed on the GUI thread, whose event loop delivers the
// signals; the D-Bus messages arrive on a thread of sdbus-c++, and only hand over from there.
class PowerMonitor final : public IPowerMonitor {
public:
    PowerMonitor();
    ~PowerMonitor() override;

    Connection ConnectOnSuspend(std::function<void()> handler) override;
    Connection ConnectOnResume(std::function<void()> handler) override;
    Connection ConnectOnQueryEndSession(std::function<void()> handler) override;
    void PostponeTermination() override;

    // Whether logind's signals are being received.
    bool IsWatchingLogind() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<IPowerMonitor> CreatePowerMonitor();
