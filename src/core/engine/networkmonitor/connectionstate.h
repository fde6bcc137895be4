#pragma once

namespace mdl::network {

// What the network check found out about reaching the server.
enum ConnectionState {
    NotConnected = 0,          // no usable network, or the check did not complete
    ServerNameUnresolved = 1,  // the server's name has no address, yet the internet is reachable
    NoRouteToServer = 2,       // the name resolves, but no interface leads to the address
    Connected = 3,             // reachable, and the local address used for it is known
};

}  // namespace mdl::network
