/*
 * Finds the server's connections by scanning the process's own descriptors, and keeps each under
 * its client port along with its place in the slots. PlaceNew adds what the scan newly turns up,
 * Started marks a connection whose request came, and Closing gives the place back. One mutex
 * covers the map and the slot calls made by these methods.
 */
#include "engine/webserver/httpconnectionplaces.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <vector>

#include "engine/webserver/httpconnectionplace.h"

namespace mdl::webserver {

namespace {

// Ports are stored in network byte order. Other families, such as Unix sockets, give 0 and so
// match no real server port.
std::uint16_t PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

struct Connection {
    std::uint16_t clientPort;
    int socket;
};

// This process's connected sockets whose own end is `serverPort`.
std::vector<Connection> ConnectionsTo(std::uint16_t serverPort) {
    std::vector<Connection> found;
    // If the folder cannot be opened the result is empty, and the caller simply places nothing
    // this time.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor this very scan has open.
        if (*end != '\0' || fd == dirfd(dir)) continue;
        struct stat st {};
        // Other threads may close a descriptor during the scan; a failed call just drops that
        // entry.
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, remote{};
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        // The listening socket has the server's port too, but it has no peer, so getpeername fails
        // and it is left out.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) ||
            PortOf(local) != serverPort ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&remote), &remoteLength))
            continue;
        found.push_back({PortOf(remote), static_cast<int>(fd)});
    }
    closedir(dir);
    return found;
}

}  // namespace

HttpConnectionPlaces::HttpConnectionPlaces(std::uint16_t serverPort, std::size_t places)
    : serverPort_(serverPort), slots_(places) {}

HttpConnectionPlaces::~HttpConnectionPlaces() {
    // The slots were given references to these places, so each leaves before the map frees it.
    for (const auto& [port, place] : known_) slots_.leave(*place);
}

void HttpConnectionPlaces::PlaceNew() {
    // Held from scan to insertion, so two workers cannot both place the same connection.
    std::lock_guard lock(mutex_);
    std::vector<Connection> fresh;
    std::vector<int> sockets;
    for (const auto& connection : ConnectionsTo(serverPort_)) {
        if (known_.contains(connection.clientPort)) continue;
        fresh.push_back(connection);
        sockets.push_back(connection.socket);
    }
    // The connections that queued up meanwhile have their processes found together: under a
    // flood each look through a process's descriptors costs as much as for one.
    const auto peers = network::PeerProcess::OfEach(sockets);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // Relies on OfEach returning one process per socket, in the order given.
        auto place = std::make_unique<HttpConnectionPlace>(fresh[i].socket, peers[i]);
        if (!slots_.admit(*place)) place->cutOff();
        known_.emplace(fresh[i].clientPort, std::move(place));
    }
}

void HttpConnectionPlaces::Started(std::uint16_t clientPort) {
    std::lock_guard lock(mutex_);
    if (const auto found = known_.find(clientPort); found != known_.end())
        slots_.markStarted(*found->second);
}

void HttpConnectionPlaces::Closing(std::uint16_t clientPort) {
    std::lock_guard lock(mutex_);
    if (const auto found = known_.find(clientPort); found != known_.end()) {
        // Leaving comes before the erase that destroys the place. Dropping the entry while the
        // socket is still open lets a later connection from the same client port count as new.
        // Refused places pass through here too.
        slots_.leave(*found->second);
        known_.erase(found);
    }
}

int HttpConnectionPlaces::Socket(std::uint16_t clientPort) const {
    std::lock_guard lock(mutex_);
    const auto found = known_.find(clientPort);
    return found == known_.end() ? -1 : found->second->Socket();
}

}  // namespace mdl::webserver
