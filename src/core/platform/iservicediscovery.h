#pragma once

#include <cstdint>

namespace mdl {

// Lets programs of the same user on this computer find the local HTTP and WebSocket API: which
// instances of the program run, and on which port. The local web server creates one each time it
// listens, destroying the previous one first, on the GUI thread.
class IServiceDiscovery {
public:
    IServiceDiscovery() = default;
    virtual ~IServiceDiscovery() = default;
    IServiceDiscovery(const IServiceDiscovery&) = delete;
    IServiceDiscovery& operator=(const IServiceDiscovery&) = delete;

    // Announces the port; the announcement lasts until the object is destroyed.
    virtual void Start(std::uint16_t port) = 0;
    // Does nothing: the announcement ends when the object goes away.
    virtual void Stop() = 0;
};

}  // namespace mdl
