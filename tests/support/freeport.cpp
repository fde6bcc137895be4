#include "support/freeport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// Binds a loopback socket of `kind` on `port` (0: the system picks) and returns the bound port,
// or 0 when the port is taken. The socket stays open in `fd` for the caller to close.
std::uint16_t BindLoopback(PortKind kind, std::uint16_t port, int& fd) {
    fd = socket(AF_INET, kind == PortKind::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("FreeLoopbackPort: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

}  // namespace

std::uint16_t FreeLoopbackPort(PortKind kind) {
    int fd = -1;
    const std::uint16_t port = BindLoopback(kind, 0, fd);
    close(fd);
    if (port == 0) throw std::runtime_error("FreeLoopbackPort: bind failed");
    return port;
}

std::uint16_t FreeLoopbackPortRun(int count) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::vector<int> fds(1, -1);
        const std::uint16_t port = BindLoopback(PortKind::Tcp, 0, fds[0]);
        bool free = port != 0 && port + count - 1 <= 65535;
        for (int i = 0; free && i < count * 2; ++i) {
            const auto candidate = static_cast<std::uint16_t>(port + i / 2);
            const PortKind kind = i % 2 == 0 ? PortKind::Udp : PortKind::Tcp;
            if (i == 1) continue;  // the first port's TCP socket is the one the system picked
            fds.push_back(-1);
            free = BindLoopback(kind, candidate, fds.back()) != 0;
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
        if (free) return port;
    }
    throw std::runtime_error("FreeLoopbackPortRun: no run of free neighbouring ports");
}

}  // namespace testsupport
