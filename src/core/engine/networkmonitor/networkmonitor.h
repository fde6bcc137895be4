#pragma once

#include <memory>

#include "engine/networkmonitor/pollingnetworkmonitor.h"

namespace mdl::network {

class INetworkProbe;
class INetworkChangeWatcher;

// The network monitor the engine creates: the polling monitor with the check that decides, from
// the server's host name, whether the server can be reached and which local address leads to it.
// IPv4 and IPv6 alike: a server with only IPv6 addresses is reachable, and the local address is
// then an IPv6 address. The system is asked through an INetworkProbe, so the decisions can be
// tested against a stand-in.
class NetworkMonitor final : public PollingNetworkMonitor {
public:
    NetworkMonitor(std::unique_ptr<INetworkProbe> probe, int pollIntervalMs, int disconnectGraceMs);
    ~NetworkMonitor() override;

    // Makes kernel change reports trigger extra checks. Creating thread; once.
    void WatchNetlink();

protected:
    ConnectionState CheckNetwork(const std::wstring& host, std::string& localAddress) override;

private:
    std::unique_ptr<INetworkProbe> probe_;
    std::unique_ptr<INetworkChangeWatcher> watcher_;
};

// The monitor of the engine: checks every 5000 ms, reports a loss after 5000 ms of failures, and
// checks at once when the kernel reports a network change.
std::unique_ptr<INetworkMonitor> CreateNetworkMonitor();

}  // namespace mdl::network
