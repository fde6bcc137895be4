#pragma once

#include <boost/statechart/event.hpp>
#include <boost/statechart/state_machine.hpp>
#include <string>

#include "engine/networkmonitor/connectionstate.h"

namespace mdl::network::fsm {

struct NetworkDisconnected;

// A check found the server reachable through `localAddress`.
struct EvNetworkConnected : boost::statechart::event<EvNetworkConnected> {
    explicit EvNetworkConnected(std::string address) : localAddress(std::move(address)) {}
    std::string localAddress;
};

// A check failed with `state`.
struct EvNetworkDisconnected : boost::statechart::event<EvNetworkDisconnected> {
    explicit EvNetworkDisconnected(ConnectionState s) : state(s) {}
    ConnectionState state;
};

// Smooths check results: a connection is reported lost only after `pendingLimit` + 1 failed
// checks in a row, and it keeps the address it was first reached with. Owned by the polling
// network monitor and driven on its thread (the GUI thread).
//
//   NetworkDisconnected --connected--> NetworkConnected --disconnected--> PendingDisconnect
//        ^                                   ^                                 |
//        +------- limit reached -------------+--------- connected -------------+
class NetworkMonitorFsm
    : public boost::statechart::state_machine<NetworkMonitorFsm, NetworkDisconnected> {
public:
    explicit NetworkMonitorFsm(int pendingLimit);
    ~NetworkMonitorFsm();

    // The machine's states are known only to its source file; these wrap the statechart calls.
    void Initiate();
    void Terminate();
    void ProcessConnected(const std::string& localAddress);
    void ProcessDisconnected(ConnectionState state);

    const int pendingLimit;
    ConnectionState connectionState = NotConnected;
    std::string localAddress;
};

}  // namespace mdl::network::fsm
