#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/connectionslots.h"

namespace mdl::webserver {

class HttpConnectionPlace;

// The local web server's connections, known by their client's port, each placed among the
// server's slots as soon as it is seen: civetweb hands its callbacks neither a connection's
// socket nor, until a request has come, its ends, so the server's own descriptors are looked
// through whenever a worker takes a connection up. A connection refused a place is shut at once.
// Any thread; the server makes one for each time it listens, and drops it once civetweb stopped.
class HttpConnectionPlaces {
public:
    // `places`: how many connections may hold a place at once.
    explicit HttpConnectionPlaces(std::uint16_t serverPort, std::size_t places);
    ~HttpConnectionPlaces();
    HttpConnectionPlaces(const HttpConnectionPlaces&) = delete;
    HttpConnectionPlaces& operator=(const HttpConnectionPlaces&) = delete;

    // Places every connection to the server not seen before.
    void PlaceNew();
    // The connection from `clientPort` sent a whole request: it keeps its place.
    void Started(std::uint16_t clientPort);
    // civetweb closes the connection from `clientPort`; its socket is still open.
    void Closing(std::uint16_t clientPort);
    // The socket of the connection from `clientPort`; -1 when none is known.
    int Socket(std::uint16_t clientPort) const;

private:
    const std::uint16_t serverPort_;
    network::ConnectionSlots slots_;
    mutable std::mutex mutex_;
    // Refused connections stay known until they close, so that they are not placed again.
    std::map<std::uint16_t, std::unique_ptr<HttpConnectionPlace>> known_;
};

}  // namespace mdl::webserver
