#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/freeport.h"
#include "support/loopbackaddress.h"
#include "support/tcprelay.h"

namespace testsupport {
namespace {

// Blocking calls on these sockets give up after 5 s instead of hanging the test.
void BoundWaits(int fd) {
    const timeval wait{.tv_sec = 5, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

int Listen(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = LoopbackAddress(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    BoundWaits(fd);
    return fd;
}

int Accept(int listener) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0) BoundWaits(fd);
    return fd;
}

int Connect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    BoundWaits(fd);
    return fd;
}

bool Send(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What arrives next: empty at the end of the stream, "(nothing)" when nothing comes.
std::string Receive(int fd) {
    char buffer[256];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) return "(nothing)";
    return std::string(buffer, static_cast<std::size_t>(got));
}

// The server behind the relay goes and comes back on its port: the client's connection stays,
// what it sends meanwhile waits for the new server, and its closing reaches that server.
TEST(TcpRelayTest, TheClientsConnectionOutlivesTheServerAndReachesTheNextOne) {
    const std::uint16_t port = FreeLoopbackPort();
    int listener = Listen(port);
    ASSERT_GE(listener, 0);
    TcpRelay relay(port);
    const int client = Connect(relay.Port());
    ASSERT_GE(client, 0);
    int server = Accept(listener);
    ASSERT_GE(server, 0);
    ASSERT_TRUE(Send(client, "one"));
    EXPECT_EQ(Receive(server), "one");
    ASSERT_TRUE(Send(server, "back"));
    EXPECT_EQ(Receive(client), "back");

    close(server);
    close(listener);
    ASSERT_TRUE(Send(client, "two")) << "the client's connection went with the server";
    listener = Listen(port);
    ASSERT_GE(listener, 0);
    server = Accept(listener);
    ASSERT_GE(server, 0);
    EXPECT_EQ(Receive(server), "two");
    ASSERT_TRUE(Send(server, "again"));
    EXPECT_EQ(Receive(client), "again");

    close(client);
    EXPECT_EQ(Receive(server), "") << "the client's end closes the server side";
    close(server);
    close(listener);
}

}  // namespace
}  // namespace testsupport
