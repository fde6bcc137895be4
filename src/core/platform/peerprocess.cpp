#include "platform/peerprocess.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

// Sockets still looked for, by their link text ("socket:[inode]"), each with the indexes of the
// peers waiting for its holder.
using Wanted = std::map<std::string, std::vector<std::size_t>, std::less<>>;

// Where sockets were last seen open, by their link text: "/proc/<pid>/fd/<fd>".
using Seen = std::unordered_map<std::string, std::string>;

std::string LinkOf(const std::string& path) {
    std::array<char, 64> target{};
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
}

pid_t PidOf(const std::string& pid) { return static_cast<pid_t>(std::atol(pid.c_str())); }

// Takes the sockets of `wanted` that process `pid` has open out of it, setting their holders;
// whether it had any. One pass over its descriptors serves every socket looked for. A process
// that holds one is read to its end, and where its other sockets are goes into `seen`: a process
// that opens connection after connection has most of the next ones open already.
bool TakeHeld(const std::string& pid, Wanted& wanted, std::vector<pid_t>& holders, Seen& seen) {
    const std::string folder = "/proc/" + pid + "/fd/";
    DIR* files = opendir(folder.c_str());
    if (files == nullptr) return false;
    bool held = false;
    Seen sockets;
    while (!wanted.empty() || held) {
        const dirent* file = readdir(files);
        if (file == nullptr) break;
        if (!AllDigits(file->d_name)) continue;
        const std::string path = folder + file->d_name;
        std::string link = LinkOf(path);
        if (!link.starts_with("socket:")) continue;
        if (const auto found = wanted.find(link); found != wanted.end()) {
            for (const std::size_t index : found->second) holders[index] = PidOf(pid);
            wanted.erase(found);
            held = true;
        }
        sockets.emplace(std::move(link), path);
    }
    closedir(files);
    if (held)
        for (auto& [link, path] : sockets) seen.insert_or_assign(link, std::move(path));
    return held;
}

// Takes the sockets of `wanted` still open where `seen` last saw them out of it, setting their
// holders; the processes that hold them.
std::vector<std::string> TakeSeen(const Seen& seen, Wanted& wanted, std::vector<pid_t>& holders) {
    std::vector<std::string> holding;
    for (auto it = wanted.begin(); it != wanted.end();) {
        const auto where = seen.find(it->first);
        if (where == seen.end() || LinkOf(where->second) != it->first) {
            ++it;
            continue;
        }
        // "/proc/<pid>/fd/<fd>"
        const std::string pid = where->second.substr(6, where->second.find('/', 6) - 6);
        for (const std::size_t index : it->second) holders[index] = PidOf(pid);
        holding.push_back(pid);
        it = wanted.erase(it);
    }
    return holding;
}

// The processes, newest first: a process that has just connected is most often a young one.
std::vector<std::string> ProcessesNewestFirst() {
    std::vector<std::string> pids;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return pids;
    while (const dirent* process = readdir(processes))
        if (AllDigits(process->d_name)) pids.emplace_back(process->d_name);
    closedir(processes);
    std::ranges::sort(pids, std::greater<>{},
                      [](const std::string& pid) { return std::stol(pid); });
    return pids;
}

// The processes among those this one may look into that have the sockets `inodes` open (0 for
// none found). A socket is looked for first where it was seen when its process was last looked
// into, then among the processes that were peers lately, then among all: a process that opens
// connection after connection is looked into once for many of them.
std::vector<pid_t> HoldersOf(const std::vector<std::uint32_t>& inodes) {
    static std::mutex mutex;
    static std::deque<std::string> recent;
    static Seen seen;
    constexpr std::size_t kRecent = 16;
    constexpr std::size_t kSeen = 16384;
    std::vector<pid_t> holders(inodes.size(), 0);
    Wanted wanted;
    for (std::size_t i = 0; i < inodes.size(); ++i)
        if (inodes[i] != 0) wanted["socket:[" + std::to_string(inodes[i]) + "]"].push_back(i);
    std::lock_guard lock(mutex);
    std::vector<std::string> holding = TakeSeen(seen, wanted, holders);
    if (!wanted.empty() && seen.size() > kSeen) seen.clear();
    for (const std::string& pid : recent)
        if (!wanted.empty() && TakeHeld(pid, wanted, holders, seen)) holding.push_back(pid);
    if (!wanted.empty()) {
        for (const std::string& pid : ProcessesNewestFirst()) {
            if (wanted.empty()) break;
            if (std::ranges::find(recent, pid) != recent.end()) continue;
            if (TakeHeld(pid, wanted, holders, seen)) holding.push_back(pid);
        }
    }
    for (const std::string& pid : holding) {
        std::erase(recent, pid);
        recent.push_front(pid);
    }
    if (recent.size() > kRecent) recent.resize(kRecent);
    return holders;
}

}  // namespace

PeerProcess PeerProcess::Of(int socket) { return OfEach({socket}).front(); }

std::vector<PeerProcess> PeerProcess::OfEach(const std::vector<int>& sockets) {
    std::vector<PeerProcess> peers(sockets.size());
    std::vector<std::uint32_t> inodes(sockets.size(), 0);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const auto local = Endpoint(sockets[i], false);
        const auto remote = Endpoint(sockets[i], true);
        if (!local || !remote) continue;
        // The peer's own socket: from its end to ours.
        const auto theirs = SocketFromTo(*remote, *local);
        if (!theirs) continue;
        peers[i].uid = theirs->idiag_uid;
        inodes[i] = theirs->idiag_inode;
    }
    const auto holders = HoldersOf(inodes);
    for (std::size_t i = 0; i < sockets.size(); ++i) peers[i].pid = holders[i];
    return peers;
}

}  // namespace mdl::network
