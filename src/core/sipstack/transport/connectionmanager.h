#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>

#include "sipstack/dns/tuple.h"

namespace sip {

class Connection;

// The open connections of one transport, by flow key, with the lookups the transport needs
// (by flow, by destination for reuse, RFC 3261 18.1.1) and the idle sweep behind "close all
// connections". Owned by its TcpBaseTransport; stack thread only.
class ConnectionManager {
public:
    void add(std::shared_ptr<Connection> connection);
    void remove(FlowKey flow);
    std::shared_ptr<Connection> findByFlow(FlowKey flow) const;
    // An open connection to `destination` (for TLS, one checked for the same domain).
    std::shared_ptr<Connection> findByDestination(const Tuple& destination) const;
    std::size_t size() const { return mConnections.size(); }

    // Closes the connections not used within `idleThreshold`, oldest first, at most
    // `maxToRemove` of them (0: no limit). Returns how many were closed.
    std::size_t gc(std::chrono::milliseconds idleThreshold, std::size_t maxToRemove);
    void closeAll(const std::string& reason);

private:
    std::map<FlowKey, std::shared_ptr<Connection>> mConnections;
};

}  // namespace sip
