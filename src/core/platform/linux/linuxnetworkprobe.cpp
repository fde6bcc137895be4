#include "platform/linux/linuxnetworkprobe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/networkmonitorexception.h"

namespace mdl::network {

namespace {

// Publicly routed addresses that stand for "the internet" in route look-ups (a.root-servers.net;
// nothing is ever sent to them).
constexpr const char* kPublicProbes[] = {"198.41.0.4", "2001:503:ba3e::2:30"};

// Any port: connecting a datagram socket only selects the route.
constexpr std::uint16_t kProbePort = 9;

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// A numeric address as a socket address; false when the text is no IPv4 or IPv6 address.
bool ToSocketAddress(const std::string& text, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(kProbePort);
        length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(kProbePort);
        length = sizeof *v6;
        return true;
    }
    return false;
}

std::vector<std::string> Resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    std::vector<std::string> addresses;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        const std::string text = AddressText(entry->ai_addr);
        if (!text.empty() &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.push_back(text);
        }
    }
    freeaddrinfo(list);
    return addresses;
}

struct IfAddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

std::unique_ptr<ifaddrs, IfAddrsFree> ReadInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || !list) {
        BOOST_THROW_EXCEPTION(NetworkMonitorException() << err_code(list ? errno : ENODATA)
                                                        << err_msg("Could not GetAdaptersInfo"));
    }
    return std::unique_ptr<ifaddrs, IfAddrsFree>(list);
}

// Whether the interface holding `address` is up and its link operational (IFF_RUNNING mirrors
// the kernel's operational state: up, or unknown for links that report none).
bool IsAddressOnRunningInterface(const std::string& address) {
    const auto list = ReadInterfaces();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || AddressText(entry->ifa_addr) != address) continue;
        if ((entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING)) return true;
    }
    return false;
}

}  // namespace

// The resolver thread and the probe share this; the thread keeps it alive, so a probe destroyed
// while a resolution hangs in the resolver's time-outs leaves nothing behind for the thread to
// touch. One resolution at a time: the probe is asked from the monitor's worker only.
struct LinuxNetworkProbe::Resolver {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::optional<std::string> request;
    std::optional<std::vector<std::string>> answer;
    bool abandoned = false;
    bool stopping = false;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return request || stopping; });
            if (stopping) return;
            const std::string host = std::move(*request);
            request.reset();
            lock.unlock();
            auto addresses = Resolve(host);
            lock.lock();
            answer = std::move(addresses);
            finished.notify_all();
        }
    }
};

LinuxNetworkProbe::LinuxNetworkProbe() = default;

LinuxNetworkProbe::~LinuxNetworkProbe() {
    Abort();
    if (!resolver_) return;
    std::lock_guard lock(resolver_->mutex);
    resolver_->stopping = true;
    resolver_->wake.notify_all();
}

std::vector<std::string> LinuxNetworkProbe::ResolveHost(const std::string& host) {
    std::shared_ptr<Resolver> resolver;
    {
        std::lock_guard lock(mutex_);
        if (aborted_) return {};
        if (!resolver_) {
            resolver_ = std::make_shared<Resolver>();
            std::thread([resolver = resolver_] {
                // Named for ps, top and debuggers (at most 15 characters).
                pthread_setname_np(pthread_self(), "dns-resolver");
                resolver->Run();
            }).detach();
        }
        resolver = resolver_;
    }
    std::unique_lock lock(resolver->mutex);
    resolver->answer.reset();
    resolver->request = host;
    resolver->wake.notify_all();
    resolver->finished.wait(lock, [&] { return resolver->answer || resolver->abandoned; });
    return resolver->abandoned ? std::vector<std::string>() : std::move(*resolver->answer);
}

std::vector<std::string> LinuxNetworkProbe::InterfaceAddresses() {
    const auto list = ReadInterfaces();
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
        const std::string text = AddressText(entry->ifa_addr);
        if (!text.empty()) addresses.push_back(text);
    }
    return addresses;
}

std::string LinuxNetworkProbe::RouteSourceAddress(const std::string& server) {
    sockaddr_storage target;
    socklen_t length = 0;
    if (!ToSocketAddress(server, target, length)) return {};
    const int fd = socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::string source;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
        source = AddressText(reinterpret_cast<const sockaddr*>(&local));
    }
    close(fd);
    return source;
}

bool LinuxNetworkProbe::IsPublicInterfaceUp() {
    try {
        for (const char* probe : kPublicProbes) {
            const std::string source = RouteSourceAddress(probe);
            if (!source.empty() && IsAddressOnRunningInterface(source)) return true;
        }
    } catch (const NetworkMonitorException&) {
        // An interface list that cannot be read shows no interface that is up.
    }
    return false;
}

void LinuxNetworkProbe::Abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    if (!resolver_) return;
    std::lock_guard resolverLock(resolver_->mutex);
    resolver_->abandoned = true;
    resolver_->finished.notify_all();
}

std::unique_ptr<INetworkProbe> INetworkProbe::Create() {
    return std::make_unique<LinuxNetworkProbe>();
}

}  // namespace mdl::network
