#include "platform/peerprocess.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mdl::network {

namespace {

std::optional<sockaddr_in> Endpoint(int socket, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int result = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                            : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0 || address.sin_family != AF_INET) return std::nullopt;
    return address;
}

// The owner and inode of the TCP socket from `from` to `to`, looked up by the kernel through
// sock_diag: a listing of every socket (/proc/net/tcp) grows with each closed connection still
// in TIME_WAIT, and a flood of connections makes many.
std::optional<inet_diag_msg> SocketFromTo(const sockaddr_in& from, const sockaddr_in& to) {
    const int link = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0U;
    query.request.id.idiag_sport = from.sin_port;
    query.request.id.idiag_dport = to.sin_port;
    query.request.id.idiag_src[0] = from.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = to.sin_addr.s_addr;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::optional<inet_diag_msg> found;
    std::array<char, 8192> answer{};
    if (send(link, &query, sizeof(query), 0) == static_cast<ssize_t>(sizeof(query))) {
        const ssize_t length = recv(link, answer.data(), answer.size(), 0);
        const auto* reply = reinterpret_cast<const nlmsghdr*>(answer.data());
        if (length > 0 && NLMSG_OK(reply, static_cast<unsigned>(length)) &&
            reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            found = *reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
        }
    }
    close(link);
    return found;
}

bool AllDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Whether process `pid` has the socket `link` ("socket:[inode]") open.
bool Holds(const std::string& pid, const std::string& link) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* files = opendir(folder.c_str());
    if (files == nullptr) return false;
    bool holds = false;
    std::array<char, 64> target{};
    while (const dirent* file = readdir(files)) {
        if (!AllDigits(file->d_name)) continue;
        const std::string path = folder + "/" + file->d_name;
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length > 0 &&
            std::string_view(target.data(), static_cast<std::size_t>(length)) == link) {
            holds = true;
            break;
        }
    }
    closedir(files);
    return holds;
}

// The process among those this one may look into that has the socket `inode` open. Processes
// that were peers lately are looked into first: a process that opens connection after
// connection is found at the cost of its own descriptors.
pid_t HolderOf(std::uint32_t inode) {
    static std::mutex mutex;
    static std::deque<std::string> recent;
    constexpr std::size_t kRecent = 16;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    std::lock_guard lock(mutex);
    const auto found = [&](const std::string& pid) {
        std::erase(recent, pid);
        recent.push_front(pid);
        if (recent.size() > kRecent) recent.pop_back();
        return static_cast<pid_t>(std::atol(pid.c_str()));
    };
    for (const std::string& pid : recent)
        if (Holds(pid, link)) return found(std::string(pid));
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return 0;
    std::string holder;
    while (const dirent* process = readdir(processes)) {
        if (AllDigits(process->d_name) && Holds(process->d_name, link)) {
            holder = process->d_name;
            break;
        }
    }
    closedir(processes);
    return holder.empty() ? 0 : found(holder);
}

}  // namespace

PeerProcess PeerProcess::Of(int socket) {
    PeerProcess peer;
    const auto local = Endpoint(socket, false);
    const auto remote = Endpoint(socket, true);
    if (!local || !remote) return peer;
    // The peer's own socket: from its end to ours.
    const auto theirs = SocketFromTo(*remote, *local);
    if (!theirs) return peer;
    peer.uid = theirs->idiag_uid;
    peer.pid = HolderOf(theirs->idiag_inode);
    return peer;
}

}  // namespace mdl::network
