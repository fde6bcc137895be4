// Hostile RTP: the header checks on their own, then a call whose receiver is fed malformed and
// random packets between the good ones and still plays the tone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "testcall.h"
#include "voiceengine/rtpheader.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Packet(std::uint8_t first, std::size_t size) {
    Bytes p(size, 0x55);
    if (size > 0) {
        p[0] = first;
    }
    if (size > 1) {
        p[1] = 0;  // PCMU
    }
    return p;
}

struct MalformedCase {
    const char* name;
    Bytes packet;
};

std::vector<MalformedCase> MalformedPackets() {
    std::vector<MalformedCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"shorter than the fixed header", Packet(0x80, 11)});
    cases.push_back({"version 0", Packet(0x00, 172)});
    cases.push_back({"version 1", Packet(0x40, 172)});
    cases.push_back({"version 3", Packet(0xC0, 172)});
    cases.push_back({"15 CSRCs in 40 bytes", Packet(0x8F, 40)});
    cases.push_back({"extension header cut off", Packet(0x90, 14)});
    Bytes longExtension = Packet(0x90, 40);
    longExtension[14] = 0xFF;  // 65535 words of extension
    longExtension[15] = 0xFF;
    cases.push_back({"extension longer than the packet", longExtension});
    Bytes padding = Packet(0xA0, 20);
    padding.back() = 200;
    cases.push_back({"padding past the end", padding});
    Bytes zeroPadding = Packet(0xA0, 20);
    zeroPadding.back() = 0;
    cases.push_back({"padding count 0", zeroPadding});
    Bytes paddingIntoHeader = Packet(0xA0, 16);
    paddingIntoHeader.back() = 8;  // would eat into the fixed header
    cases.push_back({"padding into the header", paddingIntoHeader});
    return cases;
}

TEST(RtpHeader, RejectsEveryMalformedPacket) {
    for (const auto& c : MalformedPackets()) {
        voe::RtpHeader header;
        EXPECT_FALSE(voe::RtpHeader::Parse(c.packet.data(), c.packet.size(), header)) << c.name;
    }
}

TEST(RtpHeader, FindsThePayloadBehindCsrcsExtensionAndPadding) {
    // V=2, P, X, CC=2; marker, PT 96; 2 CSRCs; a 1-word extension; 5 payload bytes; 3 of padding.
    Bytes p = {0xB2, 0xE0, 0x12, 0x34, 0, 0, 0x01, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
    p.insert(p.end(), 8, 0x11);                   // CSRCs
    p.insert(p.end(), {0xBE, 0xDE, 0x00, 0x01});  // extension header, length 1
    p.insert(p.end(), 4, 0x22);                   // extension data
    p.insert(p.end(), {1, 2, 3, 4, 5});           // payload
    p.insert(p.end(), {0, 0, 3});                 // padding
    voe::RtpHeader h;
    ASSERT_TRUE(voe::RtpHeader::Parse(p.data(), p.size(), h));
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(h.payloadType, 96);
    EXPECT_EQ(h.sequence, 0x1234);
    EXPECT_EQ(h.timestamp, 0x100u);
    EXPECT_EQ(h.ssrc, 0xDEADBEEFu);
    EXPECT_EQ(h.headerLength, 12u + 8u + 8u);
    EXPECT_EQ(h.payloadLength, 5u);
    EXPECT_EQ(p[h.headerLength], 1);
}

TEST(MalformedRtp, IsDroppedWithoutHarmToTheCall) {
    TestCall call;
    call.Start(call.a->Codec("PCMU", 8000));
    std::mt19937 random(11);
    const auto cases = MalformedPackets();
    for (int tick = 0; tick < 300; ++tick) {
        call.clock.Advance(10ms);
        const auto& bad = cases[static_cast<std::size_t>(tick) % cases.size()].packet;
        EXPECT_EQ(call.b->network->ReceivedRTPPacket(call.b->channel, bad.data(), bad.size()),
                  bad.empty() ? -1 : 0);
        // Random bytes with a valid version, and a good header with an unknown payload type.
        Bytes noise(std::uniform_int_distribution<std::size_t>(1, 1600)(random));
        for (auto& byte : noise) {
            byte = static_cast<std::uint8_t>(random());
        }
        noise[0] = static_cast<std::uint8_t>(0x80 | (noise[0] & 0x3F));
        call.b->network->ReceivedRTPPacket(call.b->channel, noise.data(), noise.size());
        call.b->network->ReceivedRTCPPacket(call.b->channel, noise.data(), noise.size());
    }
    // Measured while the garbage kept coming.
    const ToneCheck check = call.StopAndAnalyse(1.0, 2.9);
    EXPECT_GT(check.Purity(), 0.97);
    EXPECT_LT(std::abs(20 * std::log10(check.toneRms / (TestCall::kAmplitude / std::sqrt(2.0)))),
              1.0);
}

}  // namespace
}  // namespace voetest
