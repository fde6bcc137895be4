#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mdl::network {

// The system queries a network check is made of: name resolution, the addresses on the
// interfaces, route look-ups. Addresses are numeric text, IPv4 dotted ("192.0.2.7") or IPv6
// ("2001:db8::7"). Queries run on the network monitor's worker thread and may block there (the
// resolver's time-outs); Abort may come from any thread. Owned by the network monitor.
class INetworkProbe {
public:
    virtual ~INetworkProbe() = default;

    // The host's IPv4 and IPv6 addresses in the resolver's order; empty when it does not resolve.
    virtual std::vector<std::string> ResolveHost(const std::string& host) = 0;

    // Every address of every interface that is up. Throws NetworkMonitorException when the list
    // cannot be read or holds nothing at all.
    virtual std::vector<std::string> InterfaceAddresses() = 0;

    // The source address the system would use to send to `server`; empty when it has no route.
    virtual std::string RouteSourceAddress(const std::string& server) = 0;

    // Whether the interface that carries traffic towards the public internet is up and running.
    virtual bool IsPublicInterfaceUp() = 0;

    // Any thread. A resolution in progress, and every later one, gives up at once (shut-down).
    virtual void Abort() = 0;

    // The platform's probe.
    static std::unique_ptr<INetworkProbe> Create();
};

}  // namespace mdl::network
