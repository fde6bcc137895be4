// Two calls' voice channels in one voice engine adapter over real UDP on loopback: codec
// selection from a remote medium, the keep-alive the far end never plays, SRTP both ways with a
// tone checked at the far end; session numbering and the quality figure.
#include "engine/media/voicechannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/media/gipsexception.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/securerandom.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/sdp/sdpmedium.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/voertprtcp.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

constexpr double kAmplitude = 10000;

class VoiceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        voetest::WriteToneWav(dir.Path() / "tone.wav", 8000, 1000, kAmplitude, 5.0);
        device = std::make_unique<voe::FileAudioDevice>(
            clock, voe::FileAudioDevice::Options{.input = dir.Path() / "tone.wav",
                                                 .output = dir.Path() / "out.wav",
                                                 .playoutRateHz = 8000});
        remote = std::make_unique<RemoteSettings>(
            "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
            "<codec name=\"PCMA\"/><codec name=\"telephone-event\"/><codec name=\"CN\"/>"
            "</codecs></configuration-settings></user-info>");
        // The tone is measured as sent: noise suppression and gain control would reshape it.
        settings.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine = std::make_shared<VoiceEngine>(&settings, remote.get(), device.get());
    }

    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    voe::ManualAudioClock clock;
    std::unique_ptr<voe::FileAudioDevice> device;
    testsupport::MemorySettingsManager settings;
    std::unique_ptr<RemoteSettings> remote;
    std::shared_ptr<VoiceEngine> engine;
};

TEST_F(VoiceChannelTest, SessionsAreNumberedAndBadAddressesRefused) {
    auto first = engine->CreateChannel("127.0.0.1");
    EXPECT_THROW(engine->CreateChannel("not-an-address"), std::invalid_argument);
    auto second = engine->CreateChannel("::1");
    EXPECT_EQ(second->SessionId(), first->SessionId() + 1);
    EXPECT_TRUE(second->IsIpv6());
    EXPECT_NE(first->ReceivePort(), second->ReceivePort());
    EXPECT_GE(first->ReceivePort(), 49152);
}

TEST_F(VoiceChannelTest, SelectsTheFirstRemoteCodecWeSupport) {
    auto channel = engine->CreateChannel("127.0.0.1");
    sip::SdpMedium medium("audio", 5004, 0, "RTP/AVP");
    medium.addCodec(sip::SdpCodec("opus", 48000, 111, "", "2"));
    medium.addCodec(sip::SdpCodec("PCMA", 8000, 8));
    medium.addCodec(sip::SdpCodec("PCMU", 8000, 0));
    medium.addCodec(sip::SdpCodec("CN", 16000, 98));
    medium.addCodec(sip::SdpCodec("telephone-event", 8000, 101));
    EngineCodec engineCodec;
    sip::SdpCodec remoteCodec;
    int port = 0;
    ASSERT_TRUE(channel->SelectCodec(medium, engineCodec, remoteCodec, port));
    EXPECT_EQ(port, 5004);
    EXPECT_EQ(remoteCodec.getName(), "PCMA");
    EXPECT_EQ(engineCodec.plname, "PCMA");
    EXPECT_EQ(engineCodec.pltype, 8);

    sip::SdpMedium refused("audio", 0, 0, "RTP/AVP");
    refused.addCodec(sip::SdpCodec("PCMU", 8000, 0));
    EXPECT_FALSE(channel->SelectCodec(refused, engineCodec, remoteCodec, port));
}

TEST_F(VoiceChannelTest, ToneCrossesBetweenTwoCallsWithSrtp) {
    auto a = engine->CreateChannel("127.0.0.1");
    auto b = engine->CreateChannel("127.0.0.1");
    a->SetSendDestination(b->ReceivePort(), "127.0.0.1");
    b->SetSendDestination(a->ReceivePort(), "127.0.0.1");

    const std::string keyA = orlisk::SecureRandomBytes(30);
    const std::string keyB = orlisk::SecureRandomBytes(30);
    ASSERT_TRUE(a->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, keyA, keyB));
    ASSERT_TRUE(b->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, keyB, keyA));
    // The same keys again keep the running encryptor.
    ASSERT_TRUE(b->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, keyB, keyA));

    EngineCodec pcmu;
    ASSERT_TRUE(engine->Negotiator().FindEngineCodec(sip::SdpCodec("PCMU", 8000, 0), pcmu));
    a->SetSendCodec(pcmu);
    a->StartSend();
    a->StartSend();  // once is enough
    EXPECT_TRUE(a->IsSending());
    b->StartListen();
    b->StartPlayout();
    int received = 0;
    b->SetRtpReceivedCallback([&received] { ++received; });

    for (int step = 0; step < 150; ++step) {
        clock.Advance(20ms);
        // Each packet a sent has reached b's engine before the clock moves on.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                voe::CallStatistics sent;
                voe::CallStatistics got;
                engine->GetRtpRtcpInterface()->GetRTCPStatistics(a->NetworkChannel(), sent);
                engine->GetRtpRtcpInterface()->GetRTCPStatistics(b->NetworkChannel(), got);
                return got.packetsReceived >= sent.packetsSent;
            },
            10s, 1ms));
    }
    // The file device settles its output once nothing plays or records.
    a->StopSend();
    b->StopPlayout();
    loop.RunPending();
    EXPECT_GT(received, 5);
    const auto check = voetest::AnalyseWav(dir.Path() / "out.wav", 1000, 1.5, 2.9);
    EXPECT_LT(std::abs(20 * std::log10(check.toneRms / (kAmplitude / std::sqrt(2.0)))), 1.5);
    EXPECT_GT(check.Purity(), 0.95);
    EXPECT_EQ(b->SendDTMF(5, true), 0);  // b does not send: nothing happens
}

sip::SdpContents Body(std::initializer_list<std::string> cryptos) {
    sip::SdpContents body;
    sip::SdpMedium medium("audio", 4000, 0, cryptos.size() == 0 ? "RTP/AVP" : "RTP/SAVP");
    for (const auto& c : cryptos) medium.addAttribute("crypto", c);
    body.session().addMedium(medium);
    return body;
}

TEST_F(VoiceChannelTest, CryptoAttributesOfOffersAndAnswers) {
    auto channel = engine->CreateChannel("127.0.0.1");
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    struct Case {
        const char* what;
        std::initializer_list<std::string> remote;  // empty: we offer
        const char* expectedPrefix;                 // null: no crypto
    };
    const Case cases[] = {
        {"offer", {}, "1 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"answer, 80 second",
         {"1 AES_CM_128_HMAC_SHA1_32 inline:" + key, "2 AES_CM_128_HMAC_SHA1_80 inline:" + key},
         "2 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"answer, 80 first",
         {"2 AES_CM_128_HMAC_SHA1_80 inline:" + key, "1 AES_CM_128_HMAC_SHA1_32 inline:" + key},
         "2 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"answer, no suite we know", {"1 AES_CM_128_HMAC_SHA1_32 inline:" + key}, nullptr},
    };
    std::string previousKey;
    for (const Case& c : cases) {
        sip::SdpContents local = Body({});
        const sip::SdpContents remoteBody = Body(c.remote);
        ASSERT_TRUE(
            channel->AddCryptoAttributes(local, c.remote.size() == 0 ? nullptr : &remoteBody));
        const auto values = local.session().media().front().getValues("crypto");
        if (c.expectedPrefix == nullptr) {
            EXPECT_TRUE(values.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(values.size(), 1u) << c.what;
        const std::string prefix = c.expectedPrefix;
        EXPECT_EQ(values.front().substr(0, prefix.size()), prefix) << c.what;
        const std::string newKey = values.front().substr(prefix.size());
        EXPECT_EQ(newKey.size(), 40u) << c.what;
        EXPECT_NE(newKey, key) << c.what;
        EXPECT_NE(newKey, previousKey) << c.what << ": key material reused";
        previousKey = newKey;
    }
}

TEST(VoiceChannelQualityTest, FromBothSidesLossAndJitter) {
    struct Case {
        unsigned localLoss, localJitter, remoteLoss, remoteJitter;
        int quality;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 100},       {128, 0, 0, 0, 87},   {0, 14000, 0, 14000, 0},
        {0, 28000, 0, 28000, 0}, {256, 0, 256, 0, 50}, {0, 3500, 0, 0, 87},
    };
    for (const Case& c : cases) {
        VoiceChannel::RtcpStatistics local;
        local.fractionLost = c.localLoss;
        local.jitterSamples = c.localJitter;
        VoiceChannel::RemoteRtcpData remote;
        remote.fractionLost = c.remoteLoss;
        remote.jitter = c.remoteJitter;
        EXPECT_EQ(VoiceChannel::PerceivedQuality(local, remote), c.quality)
            << c.localLoss << " " << c.localJitter << " " << c.remoteLoss << " " << c.remoteJitter;
    }
}

}  // namespace
}  // namespace mdl
