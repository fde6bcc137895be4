#include "sipstack/transport/connectionmanager.h"

#include <algorithm>
#include <vector>

#include "sipstack/transport/connection.h"

namespace sip {

void ConnectionManager::add(std::shared_ptr<Connection> connection) {
    const FlowKey key = connection->flow().flowKey;
    mConnections[key] = std::move(connection);
}

void ConnectionManager::remove(FlowKey flow) { mConnections.erase(flow); }

std::shared_ptr<Connection> ConnectionManager::findByFlow(FlowKey flow) const {
    auto it = mConnections.find(flow);
    return it == mConnections.end() ? nullptr : it->second;
}

std::shared_ptr<Connection> ConnectionManager::findByDestination(const Tuple& destination) const {
    for (const auto& [key, connection] : mConnections) {
        const Tuple& flow = connection->flow();
        if (connection->isOpen() && flow == destination &&
            (flow.transport != TransportType::TLS || flow.tlsDomain == destination.tlsDomain)) {
            return connection;
        }
    }
    return nullptr;
}

std::size_t ConnectionManager::gc(std::chrono::milliseconds idleThreshold,
                                  std::size_t maxToRemove) {
    const auto cutoff = std::chrono::steady_clock::now() - idleThreshold;
    std::vector<std::shared_ptr<Connection>> idle;
    for (const auto& [key, connection] : mConnections) {
        if (connection->lastUsed() <= cutoff) {
            idle.push_back(connection);
        }
    }
    std::sort(idle.begin(), idle.end(),
              [](const auto& a, const auto& b) { return a->lastUsed() < b->lastUsed(); });
    if (maxToRemove != 0 && idle.size() > maxToRemove) {
        idle.resize(maxToRemove);
    }
    for (const auto& connection : idle) {
        connection->close("closed as idle");
    }
    return idle.size();
}

void ConnectionManager::closeAll(const std::string& reason) {
    // Closing removes the connection from the map, so walk a copy.
    auto connections = mConnections;
    for (const auto& [key, connection] : connections) {
        connection->close(reason);
    }
}

}  // namespace sip
