#pragma once

#include <chrono>
#include <memory>

#include "platform/ipowermonitor.h"

// The Linux power monitor: logind's PrepareForSleep and PrepareForShutdown signals on the system
// bus, and SIGTERM as the end of the session. Through logind it holds a "delay" inhibitor lock,
// so the system waits until the listeners have run on the GUI thread, then lets go of it (see
// ILogindWatch). SIGTERM is watched from the start; logind only kLogindWatchDelay later, from the
// GUI thread's loop, so that opening the bus module and the round trips to logind stay off the
// way to signing in (a headless engine that is done by then maps no bus library before it).
// Without logind (containers, CI) only SIGTERM is reported; without a system bus socket the bus
// module is not even opened. Created and destroyed on the GUI thread, whose event loop delivers
// the signals; the D-Bus messages arrive on the watch's bus thread, and only hand over from there.
class PowerMonitor final : public IPowerMonitor {
public:
    static constexpr std::chrono::seconds kLogindWatchDelay{5};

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
