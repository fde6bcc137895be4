// The channel's SRTP encryptor on its own, over a real engine's encryption interface: round
// trips of RTP and RTCP, and everything that must drop a packet rather than pass it in clear.
#include "engine/media/externalsrtp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/srtpsession.h"
#include "engine/media/voiceengine.h"
#include "enginepeer.h"
#include "orliskutils/securerandom.h"

namespace mdl {
namespace {

std::vector<unsigned char> Rtp(std::uint16_t sequence) {
    std::vector<unsigned char> p(12 + 160, 0x55);
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<unsigned char>(sequence >> 8);
    p[3] = static_cast<unsigned char>(sequence);
    p[8] = 1, p[9] = 2, p[10] = 3, p[11] = 4;
    return p;
}

std::vector<unsigned char> Rtcp() {
    // An empty receiver report of SSRC 0x01020304 (RFC 3550 6.4.2).
    return {0x80, 201, 0, 1, 1, 2, 3, 4};
}

class ExternalSrtpTest : public ::testing::Test {
protected:
    // Runs one operation; the output, cut to the length it reported.
    using Op = void (ExternalSrtp::*)(int, unsigned char*, unsigned char*, int, int*);
    std::vector<unsigned char> Call(ExternalSrtp& srtp, Op op, std::vector<unsigned char> in,
                                    int channel = -2) {
        std::vector<unsigned char> out(in.size() + voe::IEncryption::kMaxOverhead);
        int length = -1;
        (srtp.*op)(channel == -2 ? peer.channel : channel, in.data(), out.data(),
                   static_cast<int>(in.size()), &length);
        out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return out;
    }

    voe::ManualAudioClock clock;
    voetest::EnginePeer peer{clock, voe::FileAudioDevice::Options{}};
    const std::string ours = orlisk::SecureRandomBytes(30);
    const std::string theirs = orlisk::SecureRandomBytes(30);
};

TEST_F(ExternalSrtpTest, RtpAndRtcpRoundTrip) {
    ExternalSrtp sender(*peer.encryption, peer.channel);
    ASSERT_TRUE(sender.enable(VoiceEngine::kAesCm128HmacSha1_80, ours, theirs));
    // The receiving side is another channel's encryptor with the keys the other way round.
    voetest::EnginePeer other(clock, voe::FileAudioDevice::Options{});
    ExternalSrtp receiver(*other.encryption, other.channel);
    ASSERT_TRUE(receiver.enable(VoiceEngine::kAesCm128HmacSha1_80, theirs, ours));

    const auto rtp = Rtp(7);
    const auto protectedRtp = Call(sender, &ExternalSrtp::encrypt, rtp);
    ASSERT_EQ(protectedRtp.size(), rtp.size() + 10);  // the 80-bit tag (RFC 3711 4.2)
    EXPECT_NE(std::vector<unsigned char>(protectedRtp.begin() + 12, protectedRtp.end() - 10),
              std::vector<unsigned char>(rtp.begin() + 12, rtp.end()));
    EXPECT_EQ(Call(receiver, &ExternalSrtp::decrypt, protectedRtp, other.channel), rtp);
    EXPECT_TRUE(receiver.LastInboundAuthentic());

    const auto rtcp = Rtcp();
    const auto protectedRtcp = Call(sender, &ExternalSrtp::encrypt_rtcp, rtcp);
    ASSERT_EQ(protectedRtcp.size(), rtcp.size() + 4 + 10);  // SRTCP index and tag
    EXPECT_EQ(Call(receiver, &ExternalSrtp::decrypt_rtcp, protectedRtcp, other.channel), rtcp);

    // Tampered and replayed packets are dropped and counted.
    auto tampered = Call(sender, &ExternalSrtp::encrypt, Rtp(8));
    tampered[20] ^= 1;
    EXPECT_TRUE(Call(receiver, &ExternalSrtp::decrypt, tampered, other.channel).empty());
    EXPECT_FALSE(receiver.LastInboundAuthentic());
    EXPECT_TRUE(Call(receiver, &ExternalSrtp::decrypt, protectedRtp, other.channel).empty());
    EXPECT_EQ(receiver.AuthenticationFailures(), 2);
}

TEST_F(ExternalSrtpTest, UnusableKeysFailClosed) {
    struct Case {
        const char* what;
        std::string suite;
        std::string local;
        std::string remote;
    };
    const Case cases[] = {
        {"short local key", "AES_CM_128_HMAC_SHA1_80", ours.substr(0, 29), theirs},
        {"long remote key", "AES_CM_128_HMAC_SHA1_80", ours, theirs + "x"},
        {"empty keys", "AES_CM_128_HMAC_SHA1_80", "", ""},
        {"unknown suite", "F8_128_HMAC_SHA1_80", ours, theirs},
    };
    for (const Case& c : cases) {
        ExternalSrtp srtp(*peer.encryption, peer.channel);
        SRTPCrypto suite;
        suite.suite = c.suite;
        EXPECT_FALSE(srtp.enable(suite, c.local, c.remote)) << c.what;
        // Installed all the same: nothing leaves or arrives in clear.
        EXPECT_TRUE(srtp.IsEnabled()) << c.what;
        if (c.local.size() != 30 || c.suite != "AES_CM_128_HMAC_SHA1_80") {
            EXPECT_TRUE(Call(srtp, &ExternalSrtp::encrypt, Rtp(1)).empty()) << c.what;
        }
        EXPECT_TRUE(Call(srtp, &ExternalSrtp::decrypt, Rtp(1)).empty()) << c.what;
        EXPECT_TRUE(Call(srtp, &ExternalSrtp::decrypt_rtcp, Rtcp()).empty()) << c.what;
    }
}

TEST_F(ExternalSrtpTest, ThirtyTwoBitSuiteAndForeignChannel) {
    ExternalSrtp srtp(*peer.encryption, peer.channel);
    SRTPCrypto suite;
    suite.suite = "AES_CM_128_HMAC_SHA1_32";
    ASSERT_TRUE(srtp.enable(suite, ours, theirs));
    EXPECT_EQ(Call(srtp, &ExternalSrtp::encrypt, Rtp(1)).size(), Rtp(1).size() + 4);
    // RTCP keeps the 80-bit tag with the 32-bit suite (RFC 4568 6.2.1).
    EXPECT_EQ(Call(srtp, &ExternalSrtp::encrypt_rtcp, Rtcp()).size(), Rtcp().size() + 14);
    EXPECT_TRUE(Call(srtp, &ExternalSrtp::encrypt, Rtp(2), peer.channel + 1).empty());
    EXPECT_TRUE(srtp.HasKeys(ours, theirs));
    srtp.disable();
    EXPECT_FALSE(srtp.HasKeys(ours, theirs));
    EXPECT_FALSE(srtp.IsEnabled());
}

}  // namespace
}  // namespace mdl
