#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/waituntil.h"
#include "testcall.h"
#include "voiceengine/rtcppacket.h"

namespace {

using namespace std::chrono_literals;
namespace rtcp = voe::rtcp;

TEST(RtcpPackets, ReportsSurviveTheRoundTrip) {
    const rtcp::SenderInfo info{0xE1234567, 0x89ABCDEF, 123456, 250, 40000};
    const rtcp::ReportBlock block{0xCAFEBABE, 26, -5, 70123, 88, 0x45678912, 0x00018000};
    for (const bool sender : {true, false}) {
        std::array<std::uint8_t, 128> out{};
        const std::size_t length =
            rtcp::WriteCompound(out.data(), out.size(), 0x11223344, sender ? &info : nullptr,
                                &block, "abcdefghijklmnop");
        ASSERT_GT(length, 0u);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_EQ(out[1], sender ? 200 : 201);
        rtcp::Report report;
        ASSERT_TRUE(rtcp::ReadCompound(out.data(), length, report));
        EXPECT_EQ(report.ssrc, 0x11223344u);
        EXPECT_EQ(report.hasSenderInfo, sender);
        if (sender) {
            EXPECT_EQ(report.sender.ntpHigh, info.ntpHigh);
            EXPECT_EQ(report.sender.ntpLow, info.ntpLow);
            EXPECT_EQ(report.sender.rtpTimestamp, info.rtpTimestamp);
            EXPECT_EQ(report.sender.packets, info.packets);
            EXPECT_EQ(report.sender.octets, info.octets);
        }
        ASSERT_EQ(report.blockCount, 1u);
        const auto& got = report.blocks[0];
        EXPECT_EQ(got.ssrc, block.ssrc);
        EXPECT_EQ(got.fractionLost, block.fractionLost);
        EXPECT_EQ(got.cumulativeLost, -5);  // 24-bit signed
        EXPECT_EQ(got.extendedMax, block.extendedMax);
        EXPECT_EQ(got.jitter, block.jitter);
        EXPECT_EQ(got.lastSr, block.lastSr);
        EXPECT_EQ(got.delaySinceLastSr, block.delaySinceLastSr);
    }
    std::array<std::uint8_t, 16> small{};
    EXPECT_EQ(rtcp::WriteCompound(small.data(), small.size(), 1, &info, &block, "x"), 0u);
}

TEST(RtcpPackets, MalformedCompoundsAreRefused) {
    std::array<std::uint8_t, 128> good{};
    const rtcp::ReportBlock block{};
    const std::size_t length =
        rtcp::WriteCompound(good.data(), good.size(), 7, nullptr, &block, "cname");
    ASSERT_GT(length, 0u);
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        std::size_t length;
    };
    const std::vector<Case> cases{
        {"version 1", 0, 0x41, length},
        {"padding on the first packet", 0, 0xA1, length},
        {"first packet not a report", 1, 202, length},
        {"length beyond the datagram", 3, 0x40, length},
        {"more blocks than the length holds", 0, 0x83, length},
        {"truncated", 0, 0x81, length - 4},
        {"not a multiple of four", 0, 0x81, length - 1},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        bytes[c.offset] = c.value;
        rtcp::Report report;
        EXPECT_FALSE(rtcp::ReadCompound(bytes.data(), c.length, report)) << c.what;
    }
    rtcp::Report report;
    EXPECT_TRUE(rtcp::ReadCompound(good.data(), length, report));
}

// A two-way call on the manual clock: a's stream to b loses a known share of packets.
class RtcpCall : public ::testing::Test {
protected:
    void SetUp() override {
        call_ = std::make_unique<voetest::TestCall>(
            voetest::NetworkImpairments{.loss = 0.1, .seed = 7});
        back_ = std::make_unique<voetest::LoopbackTransport>(*call_->a->network, call_->a->channel);
        call_->clock.Add(*back_);
        ASSERT_EQ(call_->b->network->RegisterExternalTransport(call_->b->channel, *back_), 0);
        for (auto* peer : {call_->a.get(), call_->b.get()}) {
            ASSERT_EQ(peer->rtp->SetRTCPStatus(peer->channel, true), 0);
        }
        call_->Start(call_->a->Codec("PCMU", 8000));
        ASSERT_EQ(call_->a->base->StartReceive(call_->a->channel), 0);
        ASSERT_EQ(call_->b->base->StartSend(call_->b->channel), 0);
    }
    void TearDown() override {
        call_->b->base->StopSend(call_->b->channel);
        call_->clock.Remove(*back_);
        call_->b->network->DeRegisterExternalTransport(call_->b->channel);
    }

    std::unique_ptr<voetest::TestCall> call_;
    std::unique_ptr<voetest::LoopbackTransport> back_;
};

TEST_F(RtcpCall, ReportsCarryLossJitterAndRoundTripTime) {
    unsigned ntpHigh = 0, ntpLow = 0, timestamp = 0, playout = 0, jitter = 0;
    unsigned short fraction = 0;
    auto& a = *call_->a;
    auto& b = *call_->b;
    EXPECT_EQ(a.rtp->GetRemoteRTCPData(a.channel, ntpHigh, ntpLow, timestamp, playout), -1);

    call_->clock.Advance(40s);
    // Stop a's stream and let the last packets land, so the loss count is final.
    ASSERT_EQ(a.base->StopSend(a.channel), 0);
    call_->clock.Advance(100ms);

    // b measured a's stream: every packet a sent and b did not receive counts as lost.
    voe::CallStatistics atB;
    ASSERT_EQ(b.rtp->GetRTCPStatistics(b.channel, atB), 0);
    const int sent = static_cast<int>(call_->transport->SentPackets().size());
    EXPECT_GT(sent, 1800);
    EXPECT_NEAR(static_cast<double>(atB.cumulativeLost), sent - atB.packetsReceived, 2.0);
    EXPECT_NEAR(static_cast<double>(atB.cumulativeLost) / sent, 0.1, 0.03);

    // a learnt it from b's reports: the share lost in the last interval. (Jitter is measured on
    // arrival in real time, which a manual clock does not keep.)
    ASSERT_EQ(a.rtp->GetRemoteRTCPData(a.channel, ntpHigh, ntpLow, timestamp, playout, &jitter,
                                       &fraction),
              0);
    EXPECT_NEAR(fraction, 0.1 * 256, 0.06 * 256);
    EXPECT_GT(ntpHigh, 3900000000u);  // b sends too: an SR with its NTP time (after 2023)

    // Round trip from a's SR through b's block (LSR, DLSR): loopback, so small but measured.
    voe::CallStatistics atA;
    ASSERT_EQ(a.rtp->GetRTCPStatistics(a.channel, atA), 0);
    EXPECT_GE(atA.rttMs, 0);
    EXPECT_LT(atA.rttMs, 2000);

    // Reports went at RFC 3550 intervals: 5 s on average, the first after half that.
    const auto reports = call_->transport->SentRtcpPackets();
    EXPECT_GE(reports.size(), 5u);
    EXPECT_LE(reports.size(), 16u);
    for (const auto& packet : reports) {
        voe::rtcp::Report report;
        ASSERT_TRUE(voe::rtcp::ReadCompound(packet.data(), packet.size(), report));
    }
}

TEST_F(RtcpCall, NoReportsWhileRtcpIsOff) {
    auto& a = *call_->a;
    ASSERT_EQ(a.rtp->SetRTCPStatus(a.channel, false), 0);
    call_->clock.Advance(20s);
    EXPECT_TRUE(call_->transport->SentRtcpPackets().empty());
    EXPECT_FALSE(back_->SentRtcpPackets().empty());
    voe::CallStatistics stats;
    ASSERT_EQ(call_->b->rtp->GetRTCPStatistics(call_->b->channel, stats), 0);
    EXPECT_EQ(stats.rttMs, -1);  // b never saw an SR of a: no LSR to measure from
}

// A channel that only receives (no capture runs on its engine) still reports, on the wall
// clock: an RR with its block about the sender.
TEST(RtcpReceiveOnly, SendsReceiverReportsWithoutCapture) {
    voetest::TestCall call;
    voetest::LoopbackTransport back(*call.a->network, call.a->channel);
    call.clock.Add(back);
    auto& b = *call.b;
    ASSERT_EQ(b.network->RegisterExternalTransport(b.channel, back), 0);
    ASSERT_EQ(b.rtp->SetRTCPStatus(b.channel, true), 0);
    call.Start(call.a->Codec("PCMU", 8000));
    call.clock.Advance(1s);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            call.clock.Advance(20ms);  // a keeps sending meanwhile
            return !back.SentRtcpPackets().empty();
        },
        30s));
    std::uint32_t ssrc = 0;
    ASSERT_EQ(call.a->rtp->GetLocalSSRC(call.a->channel, ssrc), 0);
    const auto packets = back.SentRtcpPackets();
    ASSERT_FALSE(packets.empty());
    voe::rtcp::Report report;
    ASSERT_TRUE(voe::rtcp::ReadCompound(packets.front().data(), packets.front().size(), report));
    EXPECT_FALSE(report.hasSenderInfo);
    ASSERT_EQ(report.blockCount, 1u);
    EXPECT_EQ(report.blocks[0].ssrc, ssrc);
    EXPECT_GT(report.blocks[0].extendedMax, 0u);
    call.clock.Remove(back);
    b.network->DeRegisterExternalTransport(b.channel);
}

}  // namespace
