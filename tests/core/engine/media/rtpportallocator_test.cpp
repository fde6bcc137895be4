// RTP receive ports from the provisioned range: defaults and corrections of the range, ports
// drawn at random, ports that are taken, and an exhausted range. The last case binds real sockets
// on loopback.
#include "engine/media/rtpportallocator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "engine/media/gipsexception.h"
#include "support/loopbackaddress.h"

namespace mdl {
namespace {

// A bind function over a set of ports that are taken; records every port tried.
struct Ports {
    std::set<int> taken;
    std::vector<int> tried;
    std::function<int(std::uint16_t)> Bind() {
        return [this](std::uint16_t port) {
            tried.push_back(port);
            return taken.count(port) != 0 ? -1 : 0;
        };
    }
};

const auto kErrorCode = [] { return 98; };

TEST(RtpPortAllocatorTest, RangeDefaultsAndCorrections) {
    struct Case {
        int start;
        int stop;
        int expectedStart;
        int expectedStop;
    };
    const Case cases[] = {
        {49152, 60000, 49152, 60000}, {80, 60000, 49152, 60000},    {49152, 40000, 49152, 60000},
        {50000, 50004, 50000, 50004}, {60000, 70000, 60000, 65535}, {99, 100, 49152, 60000},
    };
    for (const Case& c : cases) {
        const RtpPortAllocator allocator(c.start, c.stop);
        EXPECT_EQ(allocator.StartPort(), c.expectedStart) << c.start << ".." << c.stop;
        EXPECT_EQ(allocator.StopPort(), c.expectedStop) << c.start << ".." << c.stop;
    }
    const RtpPortAllocator withoutSettings(nullptr);
    EXPECT_EQ(withoutSettings.StartPort(), 49152);
    EXPECT_EQ(withoutSettings.StopPort(), 60000);
}

// Nobody can tell a call's port from the one before: the first port tried is drawn anew for
// every call, over the whole range.
TEST(RtpPortAllocatorTest, PortsAreDrawnAtRandomOverTheRange) {
    Ports ports;
    const RtpPortAllocator allocator(50000, 60000);
    std::set<int> handedOut;
    int previous = 0;
    int followers = 0;
    for (int call = 0; call < 64; ++call) {
        const int port = allocator.InitRecPort(ports.Bind(), kErrorCode);
        ASSERT_GE(port, 50000);
        ASSERT_LT(port, 60000);
        ASSERT_EQ(port % 2, 0);
        followers += port == previous + 2 ? 1 : 0;
        previous = port;
        handedOut.insert(port);
    }
    EXPECT_GE(handedOut.size(), 60u);
    EXPECT_LE(followers, 2);
    EXPECT_LT(*handedOut.begin(), 55000);
    EXPECT_GE(*handedOut.rbegin(), 55000);
}

// Taken ports are passed over, whichever port the draw starts at, and the ports handed out stay
// inside the range (an odd stop, a range of one port).
TEST(RtpPortAllocatorTest, TakenPortsAreSkippedWithinTheRange) {
    struct Case {
        int start;
        int stop;
        std::set<int> taken;
        int expected;
    };
    const Case cases[] = {
        {50000, 50010, {50000, 50002, 50006, 50008}, 50004},
        {50000, 50005, {50000, 50002}, 50004},
        {50000, 50001, {}, 50000},
        {65530, 70000, {65530, 65532}, 65534},
    };
    for (const Case& c : cases) {
        for (int call = 0; call < 16; ++call) {
            Ports ports;
            ports.taken = c.taken;
            const RtpPortAllocator allocator(c.start, c.stop);
            EXPECT_EQ(allocator.InitRecPort(ports.Bind(), kErrorCode), c.expected) << c.start;
        }
    }
}

TEST(RtpPortAllocatorTest, ExhaustedRangeTriesEveryPortOnceAndFails) {
    Ports ports;
    ports.taken = {50000, 50002, 50004, 50006};
    const RtpPortAllocator allocator(50000, 50008);
    try {
        allocator.InitRecPort(ports.Bind(), kErrorCode);
        FAIL() << "no port was free";
    } catch (const GipsException& e) {
        EXPECT_STREQ(e.what(), "VoiceEngine::InitRecPort");
        EXPECT_EQ(e.Code(), 98);
    }
    EXPECT_EQ(ports.tried.size(), 4u);
    EXPECT_EQ(std::set<int>(ports.tried.begin(), ports.tried.end()), ports.taken);
}

// Real UDP sockets on loopback: a port another socket holds is passed over.
TEST(RtpPortAllocatorTest, PortHeldByAnotherSocketIsPassedOver) {
    std::vector<int> sockets;
    const auto bindUdp = [&sockets](std::uint16_t port) {
        const int fd = testsupport::BindLoopbackUdp(port);
        if (fd < 0) return -1;
        sockets.push_back(fd);
        return 0;
    };
    // A start port the system just gave out, held by this test.
    const int holder = testsupport::BindLoopbackUdp(0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int held = ntohs(address.sin_port);

    const RtpPortAllocator allocator(held, held + 40);
    const int port = allocator.InitRecPort(bindUdp, [] { return errno; });
    EXPECT_NE(port, held);
    EXPECT_EQ((port - held) % 2, 0);
    close(holder);
    for (int fd : sockets) {
        close(fd);
    }
}

}  // namespace
}  // namespace mdl
