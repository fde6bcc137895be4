#pragma once

#include <memory>
#include <mutex>

#include "platform/inetworkprobe.h"

namespace mdl::network {

// The network check's system queries on Linux: getaddrinfo for names, getifaddrs for interface
// addresses and states (the kernel answers both over netlink), and a connected UDP socket for the
// route's source address (connecting a datagram socket sends nothing). See INetworkProbe.
class LinuxNetworkProbe final : public INetworkProbe {
public:
    LinuxNetworkProbe();
    ~LinuxNetworkProbe() override;
    LinuxNetworkProbe(const LinuxNetworkProbe&) = delete;
    LinuxNetworkProbe& operator=(const LinuxNetworkProbe&) = delete;

    // Resolves on a helper thread that lives as long as the probe (not one per check), so that
    // Abort can leave a resolver stuck in its time-outs behind; the helper only touches state it
    // shares with this call, and ends after the probe once its resolution returns.
    std::vector<std::string> ResolveHost(const std::string& host) override;
    std::vector<std::string> InterfaceAddresses() override;
    std::string RouteSourceAddress(const std::string& server) override;
    bool IsPublicInterfaceUp() override;
    void Abort() override;

private:
    struct Resolver;
    std::mutex mutex_;
    bool aborted_ = false;
    std::shared_ptr<Resolver> resolver_;
};

}  // namespace mdl::network
