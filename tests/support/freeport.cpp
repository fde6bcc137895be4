#include "support/freeport.h"
#include "support/loopbackaddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// Ports handed to tests come from below the system's ephemeral range: every socket bound to port
// 0 (our engine's, a peer's, another test's in a parallel process) lands in that range, and could
// otherwise take a port between our probe and the peer binding it. The floor stays above the RTP
// ranges of our media peers (baresip's 10000-20000).
constexpr int kFloor = 20000;

// Binds a loopback socket of `kind` on `port` (0: the system picks) and returns the bound port,
// or 0 when the port is taken. The socket stays open in `fd` for the caller to close.
std::uint16_t BindLoopback(PortKind kind, std::uint16_t port, int& fd) {
    fd = socket(AF_INET, kind == PortKind::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("FreeLoopbackPort: socket failed");
    sockaddr_in addr = LoopbackAddress(port);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// The first port of the system's ephemeral range (32768 when it can't be read).
int EphemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low && low > 0 ? low : 32768;
}

// The next candidate for a run of `count` ports, walking the range below the ephemeral one from a
// start of this process's own, so parallel test processes rarely probe the same ports; 0 when
// the system leaves no such range.
std::uint16_t NextCandidate(int count) {
    static const int low = EphemeralLow();
    const int span = low - kFloor - count;
    if (span < 1024) return 0;
    static std::atomic<unsigned> cursor{
        static_cast<unsigned>(getpid()) * 7919u +
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    // Steps of 8 keep a run from overlapping the previous one handed out by this process.
    return static_cast<std::uint16_t>(kFloor + (cursor.fetch_add(8) % static_cast<unsigned>(span)));
}

// Whether `count` neighbouring ports from `first` are free for both TCP and UDP right now.
bool RunIsFree(std::uint16_t first, int count) {
    std::vector<int> fds;
    bool free = first != 0 && first + count - 1 <= 65535;
    for (int i = 0; free && i < count * 2; ++i) {
        fds.push_back(-1);
        free = BindLoopback(i % 2 == 0 ? PortKind::Udp : PortKind::Tcp,
                            static_cast<std::uint16_t>(first + i / 2), fds.back()) != 0;
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    return free;
}

// A port handed out stays promised to its test this long: a peer may take seconds to start and
// bind it on a loaded machine, and until then a probe in another test process finds it free.
constexpr std::time_t kPromiseSeconds = 60;

// Promises `port` to this process unless another test process promised it within the last
// minute. The promises are files shared by every test process of the machine; a promise is a
// non-empty file, dated when it was made.
bool Promise(std::uint16_t port) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / "dialcraft-test-ports";
        std::filesystem::create_directories(path);
        std::error_code ignored;  // shared by every user's tests, made by whoever came first
        std::filesystem::permissions(path, std::filesystem::perms::all, ignored);
        return path;
    }();
    const int fd =
        open((folder / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("FreeLoopbackPort: cannot open the port promises");
    flock(fd, LOCK_EX);
    struct stat status {};
    const bool promised = fstat(fd, &status) == 0 && status.st_size > 0 &&
                          std::time(nullptr) - status.st_mtime < kPromiseSeconds;
    const bool taken = !promised && ftruncate(fd, 1) == 0 && futimens(fd, nullptr) == 0;
    close(fd);  // also releases the lock
    return taken;
}

// Whether a run of `count` ports from `first` is free and now promised to this process.
bool TakeRun(std::uint16_t first, int count) {
    if (!RunIsFree(first, count)) return false;
    for (int i = 0; i < count; ++i)
        if (!Promise(static_cast<std::uint16_t>(first + i))) return false;
    return true;
}

}  // namespace

std::uint16_t FreeLoopbackPort(PortKind) { return FreeLoopbackPortRun(1); }

std::uint16_t FreeLoopbackPortRun(int count) {
    for (int attempt = 0; attempt < 2048; ++attempt) {
        std::uint16_t first = NextCandidate(count);
        if (first == 0) {
            // No room below the ephemeral range: let the system pick the first port.
            int fd = -1;
            first = BindLoopback(PortKind::Tcp, 0, fd);
            close(fd);
        }
        if (TakeRun(first, count)) return first;
    }
    throw std::runtime_error("FreeLoopbackPortRun: no run of free neighbouring ports");
}

}  // namespace testsupport
