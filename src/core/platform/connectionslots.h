#pragma once

#include <cstddef>
#include <list>
#include <mutex>

namespace mdl::network {

class IConnectionPlace;

// The places of a local server's connections. A connection waits until its client has started
// (sent what proves it is a client, not a stranger); one process may have only a few connections
// waiting, and when every place is taken a new connection takes the place of the
// longest-waiting one, so that strangers holding connections never keep out a client that has
// the key. Started connections keep their places. Any thread.
class ConnectionSlots {
public:
    // A browser opens up to six connections to a host at once, before it has sent a request on
    // any, and two pages loading together share them.
    static constexpr std::size_t kWaitingPerProcess = 8;

    explicit ConnectionSlots(std::size_t places) : places_(places) {}

    // Whether `connection` may take a place; false when its process has too many connections
    // waiting already or every place belongs to a started client.
    bool admit(IConnectionPlace& connection);
    void markStarted(IConnectionPlace& connection);
    // The connection closes or goes; once for each, later calls change nothing.
    void leave(IConnectionPlace& connection);

private:
    const std::size_t places_;
    std::mutex mutex_;
    std::list<IConnectionPlace*> waiting_;  // oldest first
    std::list<IConnectionPlace*> started_;
};

}  // namespace mdl::network
