// The STUN keep-alive on a virtual clock: Binding Requests leave the call's RTP socket at once
// and every interval, each with a fresh transaction id, until the transport is gone.
#include "engine/media/stunpacketsender.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/media/voicechanneltransport.h"
#include "enginepeer.h"
#include "support/freeport.h"
#include "support/loopbackudpsocket.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

// The peer's RTP socket; reads what arrives without waiting long for nothing.
class Peer {
public:
    // One datagram within `timeout`, or empty.
    std::vector<std::uint8_t> Receive(std::chrono::milliseconds timeout) {
        timeval tv{static_cast<long>(timeout.count() / 1000),
                   static_cast<long>(timeout.count() % 1000) * 1000};
        setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<std::uint8_t> buffer(2048);
        const ssize_t n = recv(socket_.Fd(), buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
    std::uint16_t Port() const { return socket_.Port(); }

private:
    testsupport::LoopbackUdpSocket socket_;
};

class STUNPacketSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        transport = VoiceChannelTransport::Create(*engine.network, engine.channel, false, "stun");
        for (int i = 0; i < 50; ++i) {
            const auto p = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
            if (p < 65535 && transport->SetLocalReceiver(p) == 0) break;
        }
        ASSERT_EQ(transport->SetSendDestination("127.0.0.1", peer.Port()), 0);
    }
    void TearDown() override {
        if (transport) transport->Destroy();
    }

    testsupport::VirtualEventLoop loop;
    voe::ManualAudioClock clock;
    voetest::EnginePeer engine{clock, voe::FileAudioDevice::Options{}};
    std::shared_ptr<VoiceChannelTransport> transport;
    Peer peer;
};

void ExpectBindingRequest(const std::vector<std::uint8_t>& p) {
    ASSERT_EQ(p.size(), 20u);
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42}));
}

TEST_F(STUNPacketSenderTest, SendsAtOnceThenEveryInterval) {
    STUNPacketSender sender(transport, STUNPacketSender::kDefaultIntervalMs);
    sender.Start();
    const auto first = peer.Receive(5s);
    ExpectBindingRequest(first);
    sender.Start();  // already running: nothing more
    loop.AdvanceBy(14999ms);
    EXPECT_TRUE(peer.Receive(200ms).empty());
    loop.AdvanceBy(1ms);
    const auto second = peer.Receive(5s);
    ExpectBindingRequest(second);
    EXPECT_NE(std::vector<std::uint8_t>(first.begin() + 8, first.end()),
              std::vector<std::uint8_t>(second.begin() + 8, second.end()));
    loop.AdvanceBy(15000ms);
    ExpectBindingRequest(peer.Receive(5s));

    sender.Stop();
    loop.AdvanceBy(30000ms);
    EXPECT_TRUE(peer.Receive(200ms).empty());
}

TEST_F(STUNPacketSenderTest, StopsWhenTheTransportIsGone) {
    STUNPacketSender sender(transport, 1000);
    const std::size_t timersBefore = loop.ActiveTimers();
    sender.Start();
    ExpectBindingRequest(peer.Receive(5s));
    EXPECT_EQ(loop.ActiveTimers(), timersBefore + 1);
    transport->Destroy();
    transport.reset();
    loop.AdvanceBy(1000ms);  // the tick finds no transport and stops the timer
    EXPECT_EQ(loop.ActiveTimers(), timersBefore);
    EXPECT_TRUE(peer.Receive(200ms).empty());
}

}  // namespace
}  // namespace mdl
