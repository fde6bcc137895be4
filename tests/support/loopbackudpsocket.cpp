#include "support/loopbackudpsocket.h"
#include "support/loopbackaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

LoopbackUdpSocket::LoopbackUdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string why = std::strerror(errno);
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("no loopback UDP socket: " + why);
    }
    port_ = ntohs(address.sin_port);
}

LoopbackUdpSocket::~LoopbackUdpSocket() { close(fd_); }

}  // namespace testsupport
