#pragma once

#include <memory>
#include <string>

#include "engine/networkmonitor/inetworkmonitor.h"

namespace mdl::network {

// Checks every poll interval, and whenever the system reports a network change, whether the
// server can be reached, on a worker thread of its own; smooths the results through
// fsm::NetworkMonitorFsm so that one failed check reports no disconnection; and announces them
// through the two signals on the thread that created it (the GUI thread, which must run an event
// loop). The check itself is left to a derived class. Construct, use and destroy it on the
// creating thread; only the check runs on the worker.
class PollingNetworkMonitor : public INetworkMonitor {
public:
    // `pollIntervalMs` must be positive. Starts the worker thread; no check runs yet.
    PollingNetworkMonitor(int pollIntervalMs, int disconnectGraceMs);
    ~PollingNetworkMonitor() override;

    // Starts over from "disconnected" for `host`: queues a check on the next loop turn (so that
    // several starts in one turn cost one check) and then one every poll interval. The first result
    // arrives like every later one, through the signals; until then the getters answer NotConnected
    // and no address.
    void Start(const std::wstring& host) override;
    // Start with the host of the last Start.
    void Restart() override;
    ConnectionState GetConnectionState() const override;
    std::string GetLocalAddress() const override;

    // Any thread: the system reported a change of links, addresses or routes; check soon.
    void NotifyNetworkChanged();

protected:
    // Creating thread: queues a check unless one is still waiting.
    virtual void OnPollTimer();
    // Worker thread: runs CheckNetwork, turning its failures into NotConnected. On entry
    // `localAddress` holds the address published when the check was queued.
    virtual void DoCheckNetwork(std::wstring host, ConnectionState& state,
                                std::string& localAddress);
    // Creating thread: feeds a check's result to the state machine and raises the signals.
    virtual void OnNetworkChecked(ConnectionState state, const std::string& localAddress);
    // Worker thread: the check itself. `localAddress` is in and out: the published address on
    // entry, the address to publish on a Connected result.
    virtual ConnectionState CheckNetwork(const std::wstring& host, std::string& localAddress) = 0;

    // Stops and joins the worker (a running check finishes first). A derived class calls it first
    // thing in its destructor, so no check runs on a half-destroyed object; calling it again does
    // nothing.
    void StopWorker();

private:
    struct Impl;
    void QueueCheck();
    void CheckNetworkInThread(std::wstring host, std::string localAddress, unsigned generation);
    std::unique_ptr<Impl> impl_;
};

}  // namespace mdl::network
