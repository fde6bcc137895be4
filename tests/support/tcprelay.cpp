#include "support/tcprelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/loopbackaddress.h"

namespace testsupport {

namespace {

constexpr int kRetryMs = 100;

// One client connection and its connection to the server (-1 while there is none); what the
// client sent that the server has not taken yet.
struct Pair {
    int client = -1;
    int server = -1;
    std::string toServer;
};

int ConnectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void CloseServerSide(Pair& pair) {
    if (pair.server >= 0) close(pair.server);
    pair.server = -1;
}

// Hands what the client sent to the server, over a new connection if it has none; false while
// the server does not listen (the bytes are kept).
bool Flush(Pair& pair, std::uint16_t serverPort) {
    if (pair.toServer.empty()) return true;
    if (pair.server < 0) pair.server = ConnectTo(serverPort);
    if (pair.server < 0) return false;
    if (!WriteAll(pair.server, pair.toServer.data(), pair.toServer.size())) {
        // The server went while we wrote: the next attempt starts over on a new connection.
        CloseServerSide(pair);
        return false;
    }
    pair.toServer.clear();
    return true;
}

}  // namespace

TcpRelay::TcpRelay(std::uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("TcpRelay: cannot listen on loopback: " + why);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

TcpRelay::~TcpRelay() {
    const char stop = 's';
    if (write(wake_[1], &stop, 1) != 1) {
        // The thread blocks in poll() on the pipe: without the byte it would never return.
        std::terminate();
    }
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void TcpRelay::Run() {
    std::list<Pair> pairs;
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        bool waiting = false;
        for (const Pair& pair : pairs) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.server, POLLIN, 0});  // poll skips -1
            waiting = waiting || !pair.toServer.empty();
        }
        if (poll(watched.data(), watched.size(), waiting ? kRetryMs : -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents != 0) break;
        std::size_t index = 2;
        for (auto it = pairs.begin(); it != pairs.end(); index += 2) {
            Pair& pair = *it;
            bool clientGone = false;
            if (watched[index].revents != 0) {
                const ssize_t got = recv(pair.client, buffer, sizeof buffer, 0);
                if (got > 0) {
                    pair.toServer.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    clientGone = true;
                }
            }
            // The server side may have been replaced above: only the one polled is read.
            if (!clientGone && watched[index + 1].fd >= 0 && watched[index + 1].fd == pair.server &&
                watched[index + 1].revents != 0) {
                const ssize_t got = recv(pair.server, buffer, sizeof buffer, 0);
                if (got > 0) {
                    clientGone = !WriteAll(pair.client, buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    CloseServerSide(pair);
                }
            }
            if (!clientGone) Flush(pair, serverPort_);
            if (clientGone) {
                CloseServerSide(pair);
                close(pair.client);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
        // After the polled pairs: a pair accepted now has no entry in `watched` yet.
        if (watched[1].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                pairs.push_back(
                    Pair{.client = client, .server = ConnectTo(serverPort_), .toServer = {}});
        }
    }
    for (Pair& pair : pairs) {
        CloseServerSide(pair);
        close(pair.client);
    }
}

}  // namespace testsupport
