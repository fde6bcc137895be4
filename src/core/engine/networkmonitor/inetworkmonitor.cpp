#include "engine/networkmonitor/inetworkmonitor.h"

#include <boost/signals2/signal.hpp>

namespace mdl::network {

struct INetworkMonitor::Signals {
    boost::signals2::signal<void(const ConnectionState&)> ConnectionStateChanged;
    boost::signals2::signal<void(const std::string&)> IpChanged;
};

INetworkMonitor::INetworkMonitor() : signals_(std::make_unique<Signals>()) {}

INetworkMonitor::~INetworkMonitor() = default;

boost::signals2::connection INetworkMonitor::ConnectConnectionStateChanged(
    ConnectionStateHandler handler) {
    return signals_->ConnectionStateChanged.connect(std::move(handler));
}

boost::signals2::connection INetworkMonitor::ConnectIpChanged(IpHandler handler) {
    return signals_->IpChanged.connect(std::move(handler));
}

void INetworkMonitor::RaiseConnectionStateChanged(const ConnectionState& state) {
    signals_->ConnectionStateChanged(state);
}

void INetworkMonitor::RaiseIpChanged(const std::string& localAddress) {
    signals_->IpChanged(localAddress);
}

}  // namespace mdl::network
