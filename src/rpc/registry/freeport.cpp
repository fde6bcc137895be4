/*
 * Finds loopback TCP ports by trying to connect to them: a port that does not accept is entered in
 * a process-wide set. The range search and the single-port check share one test-and-insert step
 * under the mutex, and the port stays in the set until releasePort erases it.
 */
#include "rpc/registry/freeport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace tcp_pnp {

namespace {

std::mutex g_reservedMutex;
std::set<std::uint16_t> g_reserved;

// Whether something accepts connections on 127.0.0.1:port.
bool Answers(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Under g_reservedMutex.
bool ReserveIfFree(std::uint16_t port, bool skipReservedCheck) {
    if (!skipReservedCheck && g_reserved.contains(port)) return false;
    if (Answers(port)) return false;
    // Under skipReservedCheck the port may be in the set already; the insert then changes nothing,
    // and one releasePort still frees it.
    g_reserved.insert(port);
    return true;
}

}  // namespace

std::uint16_t findFreePort(std::uint16_t first, std::uint16_t last) {
    // The counter is wider than a port, so a range ending at 65535 stops at 65536 instead of
    // wrapping to 0.
    for (std::uint32_t port = first; port <= last; ++port) {
        std::lock_guard lock(g_reservedMutex);
        if (ReserveIfFree(static_cast<std::uint16_t>(port), false)) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return 0;
}

bool isPortAvailable(std::uint16_t port, bool skipReservedCheck) {
    std::lock_guard lock(g_reservedMutex);
    return ReserveIfFree(port, skipReservedCheck);
}

void releasePort(std::uint16_t port) {
    std::lock_guard lock(g_reservedMutex);
    g_reserved.erase(port);
}

void randomSleep(int minimum, int maximum) {
    static std::random_device device;
    static std::mutex deviceMutex;
    std::uint32_t seed = 0;
    {
        // Only the draw of the seed is serialised; the engine is local, so threads can sleep at
        // the same time.
        std::lock_guard lock(deviceMutex);
        seed = device();
    }
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> milliseconds(minimum, maximum);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(engine)));
}

}  // namespace tcp_pnp
