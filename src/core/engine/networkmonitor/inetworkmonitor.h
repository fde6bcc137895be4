#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>
#include <string>

#include "engine/networkmonitor/connectionstate.h"

namespace mdl::network {

// Whether the computer can reach the communication server, and which local address it uses for
// that. Held through shared pointers by the engine and the user account; lives on the GUI thread,
// where its signals are raised. The local address is numeric text, IPv4 or IPv6, or empty.
class INetworkMonitor {
public:
    using ConnectionStateHandler = std::function<void(const ConnectionState&)>;
    using IpHandler = std::function<void(const std::string&)>;

    INetworkMonitor();
    virtual ~INetworkMonitor();
    INetworkMonitor(const INetworkMonitor&) = delete;
    INetworkMonitor& operator=(const INetworkMonitor&) = delete;

    virtual void Restart() = 0;
    virtual void Start(const std::wstring& host) = 0;
    virtual ConnectionState GetConnectionState() const = 0;
    virtual std::string GetLocalAddress() const = 0;

    boost::signals2::connection ConnectConnectionStateChanged(ConnectionStateHandler handler);
    boost::signals2::connection ConnectIpChanged(IpHandler handler);

protected:
    void RaiseConnectionStateChanged(const ConnectionState& state);
    void RaiseIpChanged(const std::string& localAddress);

private:
    struct Signals;
    std::unique_ptr<Signals> signals_;
};

}  // namespace mdl::network
