#pragma once

#include <cstddef>
#include <list>
#include <mutex>

namespace api {

class ClientSocket;

// The places of the engine's RPC server's connections. A connection waits until its client has
// completed start; one process may have only a few connections waiting, and when every place is
// taken a new connection takes the place of the longest-waiting one, so that strangers holding
// connections never keep out a client that has the key. Started connections keep their places.
// Any thread.
class ConnectionSlots {
public:
    static constexpr std::size_t kMaxConnections = 32;
    static constexpr std::size_t kWaitingPerProcess = 4;

    // Whether `socket` may take a place; false when its process has too many connections
    // waiting already or every place belongs to a started client.
    bool admit(ClientSocket& socket);
    void markStarted(ClientSocket& socket);
    // The socket closes or goes; once for each, later calls change nothing.
    void leave(ClientSocket& socket);

private:
    std::mutex mutex_;
    std::list<ClientSocket*> waiting_;  // oldest first
    std::list<ClientSocket*> started_;
};

}  // namespace api
