/*
 * Runs kamailio as a child process for as long as a RegistrarProcess object lives. The constructor
 * picks free loopback ports, has RegistrarConfig::Write fill the folder, forks through Spawn and
 * polls in AwaitListening until kamailio answers; a failed start is ended and tried again with new
 * ports. The member pid_ ties the steps together: it is positive only while there is a child to
 * signal and reap, and End resets it.
 */
#include "registrarprocess.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kamailioscript.h"
#include "loopbackport.h"
#include "registrarconfig.h"

namespace labserver {

namespace {

// A loopback port of `type` (SOCK_STREAM or SOCK_DGRAM) that is free now (the system's choice).
std::uint16_t FreePort(int type) {
    // Binding to port 0 lets the system choose, and getsockname reads the choice back. The socket
    // is closed again, so the number is a hint and not a reservation.
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) throw std::runtime_error("registrar: socket failed");
    sockaddr_in addr = LoopbackSocketAddress(0);
    socklen_t length = sizeof addr;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
    close(fd);
    if (!bound) throw std::runtime_error("registrar: no free loopback port");
    return ntohs(addr.sin_port);
}

// Whether someone holds the loopback UDP `port` now (kamailio's RPC socket, once it listens).
bool UdpPortTaken(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr = LoopbackSocketAddress(port);
    // UDP has no connection to try, so a bind that fails with EADDRINUSE serves as the sign of a
    // listener; other errors prove nothing.
    const bool taken =
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    close(fd);
    return taken;
}

// Each user's contact list ("myContacts") holds the seed's other users: the colleagues.
std::vector<PresenceDatabase::ResourceList> ColleagueLists(const Seed& seed) {
    // For users a, b and c this gives a the members b and c, and so on; a single user gets an
    // empty list.
    std::vector<PresenceDatabase::ResourceList> lists;
    for (const SeedUser& owner : seed.users) {
        PresenceDatabase::ResourceList list{owner.userId, "myContacts", {}};
        for (const SeedUser& colleague : seed.users) {
            if (colleague.userId != owner.userId) list.members.push_back(colleague.userId);
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

}  // namespace

RegistrarProcess::RegistrarProcess(const Seed& seed, const TestCa& ca, std::filesystem::path folder,
                                   std::chrono::milliseconds startTimeout)
    : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "run");
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    const TestCa::Leaf tls = ca.IssueServerCertificate(TestCa::LeafOptions{});
    // The free ports are only free until someone else takes them: a clash gets new ports.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        tcpPort_ = FreePort(SOCK_STREAM);
        tlsPort_ = FreePort(SOCK_STREAM);
        rpcPort_ = FreePort(SOCK_DGRAM);
        // Each probe is closed before the next, so the system may hand out the same TCP port
        // twice. The RPC port is UDP, a separate number space, and needs no comparison.
        if (tcpPort_ == tlsPort_) continue;
        realm_ = RegistrarConfig::Write(seed, {.folder = folder_,
                                               .realm = {},
                                               .tcpPort = tcpPort_,
                                               .tlsPort = tlsPort_,
                                               .tls = tls,
                                               .presence = true,
                                               .rpcPort = rpcPort_,
                                               .lists = ColleagueLists(seed)});
        Spawn();
        if (AwaitListening(startTimeout)) return;
        // A constructor that throws runs no destructor, so a child that missed the timeout has to
        // be ended here.
        End();
    }
    throw std::runtime_error("registrar: kamailio did not start listening; see " +
                             LogFile().string());
}

RegistrarProcess::~RegistrarProcess() { End(); }

void RegistrarProcess::Spawn() {
    // AwaitListening takes this socket's existence as a sign of life, so one left by an earlier
    // run must go first.
    std::filesystem::remove(ControlSocket());
    const std::string config = (folder_ / "kamailio.cfg").string();
    const std::string run = (folder_ / "run").string();
    const std::string log = LogFile().string();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("registrar: fork failed");
    if (pid_ > 0) return;
    // The child: its own group (ended whole), gone with the lab, output to the log.
    setpgid(0, 0);
    // The signal is tied to the thread that forked, so that thread has to outlive the registrar.
    // If the parent died before this call, no signal would come; the comparison with the pid taken
    // before the fork catches that.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    if (chdir(folder_.c_str()) != 0) _exit(1);
    // -DD -E: stay in the foreground and log to stderr; -Y: a private runtime folder.
    const std::string sharedMemory = std::to_string(kRegistrarSharedMemoryMb);
    const std::string privateMemory = std::to_string(kRegistrarPrivateMemoryMb);
    std::vector<const char*> argv = {
        "kamailio",           "-f", config.c_str(),        "-DD",  "-E", "-Y", run.c_str(), "-m",
        sharedMemory.c_str(), "-M", privateMemory.c_str(), nullptr};
    execvp("kamailio", const_cast<char* const*>(argv.data()));
    // Reached only when execvp fails. _exit skips the exit handlers and buffered output inherited
    // from the lab; AwaitListening then sees the child gone.
    _exit(127);
}

bool RegistrarProcess::AwaitListening(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so its id may be reused; -1 keeps End from signalling a
            // stranger.
            pid_ = -1;
            return false;
        }
        if (std::filesystem::exists(ControlSocket()) && AcceptsOnLoopback(tcpPort_) &&
            AcceptsOnLoopback(tlsPort_) && UdpPortTaken(rpcPort_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The negative pid addresses the whole process group. The guard matters: with pid_ at 0 the signal
// would hit the lab's own group. kamailio gets five seconds after SIGTERM before SIGKILL.
void RegistrarProcess::End() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // kamailio's children leave with their parent; a straggler of the group gets the last word.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}

}  // namespace labserver
