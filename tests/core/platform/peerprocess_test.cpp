/*
 * Checks that accepted TCP connections can be traced back to the processes at their other ends. A
 * loopback listener receives three connections from a Python child and two from the test itself,
 * and the accepted sockets are then looked up as one batch. The ports of the test's own clients
 * tell which results should name this process and which the child.
 */
#include "platform/peerprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace {

using mdl::network::PeerProcess;

// Gives the port of the far end if peer is set, otherwise the socket's own. A client's own port
// equals the peer port of its accepted counterpart, which is how the test pairs the two ends.
std::uint16_t PortOf(int socket, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (peer)
        getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    else
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Connections accepted together, some from this process and some from another that holds
// several: each is traced to its own process, in the order asked.
TEST(PeerProcess, EachOfConnectionsAcceptedTogetherIsTracedToItsOwnProcess) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    // A peer that never connects fails the test rather than holding it.
    const timeval bound{60, 0};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // Binding with port 0 let the kernel pick a free port, so the number has to be read back
    // before anyone can connect.
    const auto port = std::to_string(PortOf(listener, false));

    testsupport::TempDir work;
    // The child sleeps after connecting so that its sockets stay open during the lookup.
    testsupport::ChildProcess other(testsupport::ChildProcess::Options{
        .argv = {"/usr/bin/python3", "-c",
                 "import socket, sys, time\n"
                 "held = [socket.create_connection(('127.0.0.1', int(sys.argv[1])))"
                 " for _ in range(3)]\n"
                 "time.sleep(120)\n",
                 port},
        .logFile = work.Path() / "other.log"});
    std::set<std::uint16_t> ours;
    std::vector<int> clients;
    // The backlog of 16 lets these connects finish before anything is accepted. They may mix with
    // the child's in any order, so the checks below do not rely on position.
    for (int i = 0; i < 2; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ours.insert(PortOf(client, false));
        clients.push_back(client);
    }
    std::vector<int> accepted;
    for (int i = 0; i < 5; ++i) {
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(connection, 0) << "connection " << i << " did not come: " << other.LogTail();
        accepted.push_back(connection);
    }

    const auto peers = PeerProcess::OfEach(accepted);
    ASSERT_EQ(peers.size(), accepted.size());
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const bool own = ours.contains(PortOf(accepted[i], true));
        EXPECT_EQ(peers[i].pid, own ? getpid() : other.Pid()) << "connection " << i;
        // The child runs as the same user, so one uid fits all five.
        EXPECT_EQ(peers[i].uid, getuid()) << "connection " << i;
    }
    EXPECT_EQ(PeerProcess::Of(accepted.back()), peers.back());
    for (const int socket : accepted) close(socket);
    for (const int socket : clients) close(socket);
    close(listener);
}

}  // namespace
