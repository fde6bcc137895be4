// RTP receive ports from the provisioned range: defaults and corrections of the range, the
// sequence across engine instances, ports that are taken, a next port outside a new range, and
// an exhausted range. The last case binds real sockets on loopback.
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
        int next = 0;
        const RtpPortAllocator allocator(c.start, c.stop, next);
        EXPECT_EQ(allocator.StartPort(), c.expectedStart) << c.start << ".." << c.stop;
        EXPECT_EQ(allocator.StopPort(), c.expectedStop) << c.start << ".." << c.stop;
    }
    int next = 0;
    const RtpPortAllocator withoutSettings(nullptr, next);
    EXPECT_EQ(withoutSettings.StartPort(), 49152);
    EXPECT_EQ(withoutSettings.StopPort(), 60000);
}

TEST(RtpPortAllocatorTest, PortsFollowOneAnotherAndWrap) {
    int next = 0;
    Ports ports;
    RtpPortAllocator allocator(50000, 50004, next);
    EXPECT_EQ(allocator.InitRecPort(ports.Bind(), kErrorCode), 50000);
    EXPECT_EQ(allocator.InitRecPort(ports.Bind(), kErrorCode), 50002);
    EXPECT_EQ(allocator.InitRecPort(ports.Bind(), kErrorCode), 50000);

    // A new engine with the same range continues the sequence.
    RtpPortAllocator later(50000, 50004, next);
    EXPECT_EQ(later.InitRecPort(ports.Bind(), kErrorCode), 50002);
}

TEST(RtpPortAllocatorTest, TakenPortsAreSkipped) {
    int next = 0;
    Ports ports;
    ports.taken = {50000, 50002};
    RtpPortAllocator allocator(50000, 50010, next);
    EXPECT_EQ(allocator.InitRecPort(ports.Bind(), kErrorCode), 50004);
    EXPECT_EQ(next, 50006);
}

// A range provisioned anew (other server settings) never hands out a port outside itself, even
// when an earlier engine left the next port there.
TEST(RtpPortAllocatorTest, NextPortOutsideANewRangeStartsAtItsFirstPort) {
    for (int leftOver : {40000, 50010, 60001}) {
        int next = leftOver;
        Ports ports;
        RtpPortAllocator allocator(50000, 50010, next);
        EXPECT_EQ(allocator.InitRecPort(ports.Bind(), kErrorCode), 50000) << leftOver;
        EXPECT_EQ(ports.tried, std::vector<int>{50000});
    }
}

TEST(RtpPortAllocatorTest, ExhaustedRangeTriesEveryPortOnceAndFails) {
    int next = 50004;
    Ports ports;
    ports.taken = {50000, 50002, 50004, 50006};
    RtpPortAllocator allocator(50000, 50008, next);
    try {
        allocator.InitRecPort(ports.Bind(), kErrorCode);
        FAIL() << "no port was free";
    } catch (const GipsException& e) {
        EXPECT_STREQ(e.what(), "VoiceEngine::InitRecPort");
        EXPECT_EQ(e.Code(), 98);
    }
    EXPECT_EQ(ports.tried, (std::vector<int>{50004, 50006, 50000, 50002}));
    EXPECT_EQ(next, 50004);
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

    int next = 0;
    RtpPortAllocator allocator(held, held + 40, next);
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
