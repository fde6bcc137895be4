#include "platform/linux/netlinkwatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl::network {

namespace {

orlisk::LogChannel g_netlinkWatcherChannel(L"networkmonitor");

constexpr unsigned kGroups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

int OpenSubscription() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kGroups;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

NetlinkWatcher::NetlinkWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    socket_ = OpenSubscription();
    if (socket_ < 0) {
        ORLISK_LOG(g_netlinkWatcherChannel, orlisk::sev::warning)
            << L"NetlinkWatcher: no netlink subscription, polling only: " << std::strerror(errno);
        return;
    }
    wakeup_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup_ < 0) {
        close(socket_);
        socket_ = -1;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

NetlinkWatcher::~NetlinkWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeup_, &one, sizeof one);
        thread_.join();
    }
    if (wakeup_ >= 0) close(wakeup_);
    if (socket_ >= 0) close(socket_);
}

void NetlinkWatcher::Run() {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if ((fds[0].revents & (POLLIN | POLLERR)) && Drain()) onChange_();
    }
}

bool NetlinkWatcher::Drain() {
    bool changed = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t length = recv(socket_, buffer, sizeof buffer, 0);
        if (length < 0) {
            // The kernel dropped messages for us: something changed, we cannot say what.
            if (errno == ENOBUFS) changed = true;
            if (errno == EINTR || errno == ENOBUFS) continue;
            return changed;
        }
        // Walks the messages as NLMSG_OK/NLMSG_NEXT do, without their mixed-sign arithmetic.
        const auto size = static_cast<std::size_t>(length);
        for (std::size_t offset = 0; offset <= size && size - offset >= sizeof(nlmsghdr);) {
            const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
            if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset) break;
            if (header->nlmsg_type != NLMSG_NOOP && header->nlmsg_type != NLMSG_ERROR)
                changed = true;
            offset += NLMSG_ALIGN(header->nlmsg_len);
        }
    }
}

std::unique_ptr<INetworkChangeWatcher> INetworkChangeWatcher::Create(
    std::function<void()> onChange) {
    return std::make_unique<NetlinkWatcher>(std::move(onChange));
}

}  // namespace mdl::network
