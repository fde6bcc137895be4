#include "engine/media/udptransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/media/iudptransportdata.h"

namespace mdl {
namespace {

// Larger than any UDP payload on an Ethernet path; longer datagrams are cut and then refused
// by the RTP checks.
constexpr std::size_t kMaxDatagram = 2048;

int BindSocket(bool ipv6, std::uint16_t port) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int rc;
    if (ipv6) {
        const int off = 0;  // dual stack: IPv4 peers arrive as mapped addresses
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(port);
        addr.sin6_addr = in6addr_any;
        rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The sender as text; an IPv4-mapped IPv6 address reads as the IPv4 address it carries.
void DescribeSender(const sockaddr_storage& from, std::string& address, std::uint16_t& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (from.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
        port = ntohs(a.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
            inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        }
    } else {
        const auto& a = reinterpret_cast<const sockaddr_in&>(from);
        port = ntohs(a.sin_port);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    }
    address = text;
}

}  // namespace

UdpTransport::UdpTransport(bool ipv6) : ipv6_(ipv6) {}

UdpTransport::~UdpTransport() { Stop(); }

int UdpTransport::InitializeReceiveSockets(IUdpTransportData& receiver, std::uint16_t port) {
    if (rtpFd_ >= 0 || port == 0 || port == 65535) {
        errno = rtpFd_ >= 0 ? EISCONN : EINVAL;
        return -1;
    }
    const int rtp = BindSocket(ipv6_, port);
    if (rtp < 0) {
        return -1;
    }
    const int rtcp = BindSocket(ipv6_, static_cast<std::uint16_t>(port + 1));
    if (rtcp < 0) {
        const int saved = errno;
        close(rtp);
        errno = saved;
        return -1;
    }
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        const int saved = errno;
        close(rtp);
        close(rtcp);
        errno = saved;
        return -1;
    }
    rtpFd_ = rtp;
    rtcpFd_ = rtcp;
    wakeFd_ = wake;
    localPort_ = port;
    thread_ = std::thread(&UdpTransport::ReceiveLoop, this, &receiver);
    return 0;
}

void UdpTransport::Stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&rtpFd_, &rtcpFd_, &wakeFd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void UdpTransport::ReceiveLoop(IUdpTransportData* receiver) {
    std::array<std::uint8_t, kMaxDatagram> buffer{};
    std::array<pollfd, 3> fds{{{rtpFd_, POLLIN, 0}, {rtcpFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n <= 0) continue;
            std::string address;
            std::uint16_t port = 0;
            DescribeSender(from, address, port);
            const auto length = static_cast<std::size_t>(n);
            if (i == 0) {
                receiver->IncomingRTPPacket(buffer.data(), length, address, port);
            } else {
                receiver->IncomingRTCPPacket(buffer.data(), length, address, port);
            }
        }
    }
}

bool UdpTransport::ToSockaddr(const std::string& address, std::uint16_t port, sockaddr_storage& out,
                              socklen_t& length) const {
    out = {};
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        if (!ipv6_) {
            auto& a = reinterpret_cast<sockaddr_in&>(out);
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr = v4;
            length = sizeof a;
            return true;
        }
        // The dual-stack socket reaches IPv4 peers through mapped addresses.
        v6 = {};
        v6.s6_addr[10] = 0xff;
        v6.s6_addr[11] = 0xff;
        std::memcpy(&v6.s6_addr[12], &v4, 4);
    } else if (!ipv6_ || inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
        return false;
    }
    auto& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = v6;
    length = sizeof a;
    return true;
}

int UdpTransport::InitializeSendSockets(const std::string& address, std::uint16_t port,
                                        std::uint16_t rtcpPort) {
    sockaddr_storage rtp{};
    sockaddr_storage rtcp{};
    socklen_t length = 0;
    if (port == 0 || !ToSockaddr(address, port, rtp, length) ||
        !ToSockaddr(address, rtcpPort, rtcp, length)) {
        return -1;
    }
    const std::lock_guard<std::mutex> lock(destinationMutex_);
    rtpDestination_ = rtp;
    rtcpDestination_ = rtcp;
    destinationLength_ = length;
    return 0;
}

int UdpTransport::SendRaw(const void* data, std::size_t length, bool rtcp) {
    sockaddr_storage to{};
    socklen_t toLength = 0;
    {
        const std::lock_guard<std::mutex> lock(destinationMutex_);
        to = rtcp ? rtcpDestination_ : rtpDestination_;
        toLength = destinationLength_;
    }
    const int fd = rtcp ? rtcpFd_ : rtpFd_;
    if (toLength == 0 || fd < 0) {
        return -1;
    }
    const ssize_t n = sendto(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), toLength);
    return n < 0 ? -1 : static_cast<int>(n);
}

int UdpTransport::SendPacket(int /*channel*/, const void* data, std::size_t len) {
    const int sent = SendRaw(data, len, false);
    if (sent >= 0) {
        ++rtpSent_;
    }
    return sent;
}

int UdpTransport::SendRTCPPacket(int /*channel*/, const void* data, std::size_t len) {
    return SendRaw(data, len, true);
}

}  // namespace mdl
