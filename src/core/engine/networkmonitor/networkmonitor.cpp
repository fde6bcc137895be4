#include "engine/networkmonitor/networkmonitor.h"

#include <algorithm>

#include "orliskutils/textconversion.h"
#include "platform/inetworkchangewatcher.h"
#include "platform/inetworkprobe.h"

namespace mdl::network {

namespace {

// The resolved address the check works with: the first IPv4 address, else the first IPv6 one.
std::string PreferredAddress(const std::vector<std::string>& addresses) {
    const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const std::string& a) {
        return a.find(':') == std::string::npos;
    });
    if (v4 != addresses.end()) return *v4;
    return addresses.empty() ? std::string() : addresses.front();
}

bool Contains(const std::vector<std::string>& addresses, const std::string& address) {
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

bool IsUnspecified(const std::string& address) {
    return address.empty() || address == "0.0.0.0" || address == "::";
}

}  // namespace

NetworkMonitor::NetworkMonitor(std::unique_ptr<INetworkProbe> probe, int pollIntervalMs,
                               int disconnectGraceMs)
    : PollingNetworkMonitor(pollIntervalMs, disconnectGraceMs), probe_(std::move(probe)) {}

NetworkMonitor::~NetworkMonitor() {
    watcher_.reset();
    probe_->Abort();
    StopWorker();
}

void NetworkMonitor::WatchNetlink() {
    watcher_ = INetworkChangeWatcher::Create([this] { NotifyNetworkChanged(); });
}

ConnectionState NetworkMonitor::CheckNetwork(const std::wstring& host, std::string& localAddress) {
    const std::string server = PreferredAddress(probe_->ResolveHost(orlisk::WideToNarrow(host)));
    if (server.empty()) return probe_->IsPublicInterfaceUp() ? ServerNameUnresolved : NotConnected;
    if (server == "127.0.0.1") {
        localAddress = server;
        return Connected;
    }
    // The published address has left the computer (a new lease, a cable pulled): report the loss
    // even where another route to the server exists.
    const auto local = probe_->InterfaceAddresses();
    if (!localAddress.empty() && !Contains(local, localAddress)) return NotConnected;
    if (Contains(local, server)) {
        localAddress = server;
        return Connected;
    }
    const std::string source = probe_->RouteSourceAddress(server);
    if (source.empty()) return NoRouteToServer;
    if (IsUnspecified(source)) return NotConnected;
    localAddress = source;
    return Connected;
}

std::unique_ptr<INetworkMonitor> CreateNetworkMonitor() {
    auto monitor = std::make_unique<NetworkMonitor>(INetworkProbe::Create(), 5000, 5000);
    monitor->WatchNetlink();
    return monitor;
}

}  // namespace mdl::network
