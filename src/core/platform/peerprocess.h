#pragma once

#include <sys/types.h>

#include <vector>

namespace mdl::network {

// The local process at the other end of a loopback TCP connection: the process holding the
// peer's socket, as /proc shows (the kernel keeps no peer credentials for TCP). pid is 0 when no
// process of those this one may look into holds it; uid is -1 when the kernel does not know the
// socket either (the peer has gone).
struct PeerProcess {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);

    // The process behind the accepted connection `socket`.
    static PeerProcess Of(int socket);
    // The processes behind accepted connections, in their order: one look through the
    // processes serves them all, however many come at once.
    static std::vector<PeerProcess> OfEach(const std::vector<int>& sockets);

    // The same process or, for peers whose process is unknown, the same user.
    bool operator==(const PeerProcess& other) const {
        return pid == other.pid && (pid != 0 || uid == other.uid);
    }
};

}  // namespace mdl::network
