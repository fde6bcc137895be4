// The AMR and AMR-WB encoders and decoders over the real libraries: a tone survives encoding,
// packing, unpacking and decoding in both packings; 20 ms framing and timestamps; mode requests
// from received payloads; SID, no-data and multi-frame payloads; payloads that do not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "codecs/amr/amrpayload.h"
#include "codecs/amr/amrvariant.h"
#include "codecs/amr/audiodecoderamr.h"
#include "codecs/amr/audiodecoderamrwb.h"
#include "codecs/amr/audioencoderamr.h"
#include "codecs/amr/audioencoderamrwb.h"
#include "tonesignal.h"

namespace voe {
namespace {

using amrtest::PowerAt;
using amrtest::Tone;

struct Coders {
    std::unique_ptr<AudioEncoderAmrBase> encoder;
    std::unique_ptr<AudioDecoderAmrBase> decoder;
};

Coders MakeCoders(bool wideband) {
    if (wideband) {
        return {std::make_unique<AudioEncoderAmrWb>(115), std::make_unique<AudioDecoderAmrWb>()};
    }
    return {std::make_unique<AudioEncoderAmr>(114), std::make_unique<AudioDecoderAmr>()};
}

// The peak of the test tones.
constexpr double kAmplitude = 8000.0;

// Feeds the tone in 10 ms blocks and decodes every payload; returns the decoded audio.
std::vector<std::int16_t> RoundTrip(Coders& coders, const std::vector<std::int16_t>& input,
                                    std::size_t* payloads = nullptr) {
    const std::size_t block = static_cast<std::size_t>(coders.encoder->SampleRateHz() / 100);
    std::vector<std::int16_t> output;
    std::vector<std::uint8_t> packet(coders.encoder->MaxEncodedBytes());
    std::vector<std::int16_t> decoded(AmrPayload::kMaxFrames * AMRWB_FRAME_SIZE_SAMPLES);
    for (std::size_t at = 0; at + block <= input.size(); at += block) {
        const auto info = coders.encoder->EncodeInternal(
            static_cast<std::uint32_t>(at), input.data() + at, packet.size(), packet.data());
        if (info.encoded_bytes == 0) {
            continue;
        }
        if (payloads != nullptr) {
            ++*payloads;
        }
        IAudioDecoder::SpeechType type{};
        const int n = coders.decoder->Decode(
            packet.data(), info.encoded_bytes, coders.encoder->SampleRateHz(),
            decoded.size() * sizeof(std::int16_t), decoded.data(), &type);
        EXPECT_GT(n, 0);
        output.insert(output.end(), decoded.begin(), decoded.begin() + std::max(n, 0));
    }
    return output;
}

class AmrToneTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(AmrToneTest, ToneSurvivesEncodeAndDecode) {
    const auto [wideband, octetAligned] = GetParam();
    Coders coders = MakeCoders(wideband);
    coders.encoder->SetOctetAligned(octetAligned);
    coders.decoder->SetOctetAligned(octetAligned);
    const int rate = coders.encoder->SampleRateHz();
    const double frequency = 700.0;
    const auto input =
        Tone(rate, frequency, static_cast<std::size_t>(rate), kAmplitude);  // one second

    std::size_t payloads = 0;
    auto output = RoundTrip(coders, input, &payloads);
    EXPECT_EQ(payloads, 50u);
    ASSERT_EQ(output.size(), input.size());
    // Skip the coder's start-up; then the tone dominates and keeps most of its level.
    output.erase(output.begin(), output.begin() + rate / 5);
    const double tone = PowerAt(output, rate, frequency);
    EXPECT_GT(tone, 0.25 * PowerAt(input, rate, frequency));
    EXPECT_GT(tone, 50.0 * PowerAt(output, rate, 2.3 * frequency));
}

INSTANTIATE_TEST_SUITE_P(AllVariants, AmrToneTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST(AmrEncoderTest, FirstBlockGivesNothingSecondCarriesItsTimestamp) {
    for (bool wideband : {false, true}) {
        Coders coders = MakeCoders(wideband);
        const auto audio =
            Tone(coders.encoder->SampleRateHz(), 440, AMRWB_FRAME_SIZE_SAMPLES, kAmplitude);
        std::vector<std::uint8_t> packet(coders.encoder->MaxEncodedBytes());
        auto info =
            coders.encoder->EncodeInternal(1000, audio.data(), packet.size(), packet.data());
        EXPECT_EQ(info.encoded_bytes, 0u);
        info = coders.encoder->EncodeInternal(1080, audio.data(), packet.size(), packet.data());
        EXPECT_EQ(info.encoded_timestamp, 1000u);
        EXPECT_EQ(info.payload_type, wideband ? 115 : 114);
        EXPECT_TRUE(info.speech);
        // Highest mode, bandwidth-efficient: 32 (AMR 12.2) or 61 (AMR-WB 23.85) octets.
        EXPECT_EQ(info.encoded_bytes, wideband ? 61u : 32u);
        EXPECT_EQ(packet[0] >> 4, AmrPayload::kNoModeRequest);

        // Reset drops a half-collected frame: the next block starts a new one.
        coders.encoder->EncodeInternal(2000, audio.data(), packet.size(), packet.data());
        coders.encoder->Reset();
        EXPECT_EQ(coders.encoder->EncodeInternal(3000, audio.data(), packet.size(), packet.data())
                      .encoded_bytes,
                  0u);
        EXPECT_EQ(coders.encoder->EncodeInternal(3080, audio.data(), packet.size(), packet.data())
                      .encoded_timestamp,
                  3000u);
    }
}

TEST(AmrEncoderTest, DescribesItselfToTheEngine) {
    AudioEncoderAmr narrow(114);
    AudioEncoderAmrWb wide(115);
    EXPECT_EQ(narrow.MaxEncodedBytes(), 33u);
    EXPECT_EQ(wide.MaxEncodedBytes(), 62u);
    EXPECT_EQ(narrow.SampleRateHz(), 8000);
    EXPECT_EQ(wide.RtpTimestampRateHz(), 16000);
    EXPECT_EQ(narrow.Num10MsFramesInNextPacket(), 2u);
    EXPECT_EQ(narrow.GetTargetBitrate(), 12200);
    EXPECT_EQ(wide.GetTargetBitrate(), 23850);
}

TEST(AmrEncoderTest, ModeSetsBitRateAndFrameType) {
    AudioEncoderAmr encoder(114);
    encoder.SetMode(2);
    EXPECT_EQ(encoder.GetTargetBitrate(), 5900);
    const auto audio = Tone(8000, 440, 80, kAmplitude);
    std::vector<std::uint8_t> packet(encoder.MaxEncodedBytes());
    encoder.EncodeInternal(0, audio.data(), packet.size(), packet.data());
    const auto info = encoder.EncodeInternal(80, audio.data(), packet.size(), packet.data());
    EXPECT_EQ(info.encoded_bytes, 16u);                      // 4 + 6 + 118 bits
    EXPECT_EQ((packet[0] & 0x07) << 1 | packet[1] >> 7, 2);  // FT of the only ToC entry

    // A mode outside the codec is kept as the mode but changes neither rate nor frame type.
    encoder.SetMode(9);
    EXPECT_EQ(encoder.Mode(), 9);
    EXPECT_EQ(encoder.GetTargetBitrate(), 5900);
    encoder.EncodeInternal(160, audio.data(), packet.size(), packet.data());
    EXPECT_EQ(encoder.EncodeInternal(240, audio.data(), packet.size(), packet.data()).encoded_bytes,
              16u);
}

TEST(AmrEncoderTest, PacketThatDoesNotFitIsDropped) {
    AudioEncoderAmr encoder(114);
    const auto audio = Tone(8000, 440, 80, kAmplitude);
    std::vector<std::uint8_t> packet(20);
    encoder.EncodeInternal(0, audio.data(), packet.size(), packet.data());
    EXPECT_EQ(encoder.EncodeInternal(80, audio.data(), packet.size(), packet.data()).encoded_bytes,
              0u);
}

TEST(AmrEncoderTest, DtxSendsSilenceAsSidOrNoData) {
    AudioEncoderAmr encoder(114);
    ASSERT_TRUE(encoder.EnableDtx());
    EXPECT_TRUE(encoder.DtxEnabled());
    const std::vector<std::int16_t> silence(80, 0);
    std::vector<std::uint8_t> packet(encoder.MaxEncodedBytes());
    int quiet = 0;
    for (int i = 0; i < 100; ++i) {
        const auto info = encoder.EncodeInternal(static_cast<std::uint32_t>(i * 80), silence.data(),
                                                 packet.size(), packet.data());
        if (info.encoded_bytes != 0) {
            const int ft = (packet[0] & 0x07) << 1 | packet[1] >> 7;
            quiet += (ft == 8 || ft == 15) ? 1 : 0;
        }
    }
    EXPECT_GT(quiet, 20);
}

// A decoder and encoder linked as a call's codec description links them.
struct LinkedCoders {
    explicit LinkedCoders(bool wideband) : coders(MakeCoders(wideband)) {
        coders.decoder->SetModeRequestListener(coders.encoder.get());
    }
    ~LinkedCoders() { coders.decoder->SetModeRequestListener(nullptr); }
    int Receive(std::vector<std::uint8_t> payload) {
        std::vector<std::int16_t> out(AmrPayload::kMaxFrames * AMRWB_FRAME_SIZE_SAMPLES);
        IAudioDecoder::SpeechType type{};
        return coders.decoder->Decode(payload.data(), payload.size(), 8000,
                                      out.size() * sizeof(std::int16_t), out.data(), &type);
    }
    Coders coders;
};

// Octet-aligned off: CMR in the upper four bits, then one no-data ToC entry (F 0, FT 15, Q 1).
std::vector<std::uint8_t> NoDataPayload(int cmr) {
    return {static_cast<std::uint8_t>(cmr << 4 | 0x07), 0xC0};
}

TEST(AmrDecoderTest, ChangedModeRequestReachesTheEncoder) {
    LinkedCoders amr(false);
    EXPECT_EQ(amr.Receive(NoDataPayload(2)), 160);
    EXPECT_EQ(amr.coders.encoder->Mode(), 2);
    EXPECT_EQ(amr.coders.encoder->GetTargetBitrate(), 5900);
    // The same request again changes nothing, even after a local change.
    amr.coders.encoder->SetMode(5);
    amr.Receive(NoDataPayload(2));
    EXPECT_EQ(amr.coders.encoder->Mode(), 5);
    // No request never changes the mode.
    amr.Receive(NoDataPayload(15));
    EXPECT_EQ(amr.coders.encoder->Mode(), 5);

    LinkedCoders wide(true);
    wide.Receive(NoDataPayload(9));
    EXPECT_EQ(wide.coders.encoder->Mode(), 8);
    wide.Receive(NoDataPayload(2));
    EXPECT_EQ(wide.coders.encoder->GetTargetBitrate(), 12650);
}

TEST(AmrDecoderTest, EveryFrameOfAPayloadIsDecodedAndCounted) {
    // Three no-data frames (F 1, 1, 0), bandwidth-efficient: 4 + 18 bits.
    const std::vector<std::uint8_t> three = {0xFF, 0xFF, 0x7C};
    AudioDecoderAmr decoder;
    EXPECT_EQ(decoder.PacketDuration(three.data(), three.size()), 480);
    std::vector<std::int16_t> out(480);
    IAudioDecoder::SpeechType type{};
    EXPECT_EQ(decoder.Decode(three.data(), three.size(), 8000, out.size() * 2, out.data(), &type),
              480);
    EXPECT_EQ(type, AudioDecoderAmrBase::kSpeech);
    // An output buffer too small for what the payload announces is never written past.
    EXPECT_EQ(decoder.Decode(three.data(), three.size(), 8000, 479 * 2, out.data(), &type), -1);
}

TEST(AmrDecoderTest, SidFrameDecodesToSilence) {
    AmrFrame sid;
    sid.frameType = 8;
    sid.octets = 5;
    sid.bits = {0x5A, 0xA5, 0x5A, 0xA5, 0x50};
    std::vector<std::uint8_t> payload(16);
    payload.resize(AmrPayload::Pack(AmrVariant::Narrowband(), false, 15, &sid, 1, payload.data(),
                                    payload.size()));
    AudioDecoderAmr decoder;
    std::vector<std::int16_t> out(160, 1234);
    IAudioDecoder::SpeechType type{};
    ASSERT_EQ(decoder.Decode(payload.data(), payload.size(), 8000, 320, out.data(), &type), 160);
    EXPECT_EQ(out, std::vector<std::int16_t>(160, 0));
}

TEST(AmrDecoderTest, MalformedPayloadIsRefusedWithoutModeChange) {
    LinkedCoders amr(false);
    // CMR 3, then a 12.2 kbit/s frame announced but only two octets present.
    EXPECT_EQ(amr.Receive({0x33, 0xC0}), -1);
    EXPECT_EQ(amr.Receive({}), -1);
    EXPECT_EQ(amr.coders.encoder->Mode(), 7);
}

TEST(AmrDecoderTest, ResetKeepsDecoding) {
    for (bool wideband : {false, true}) {
        Coders coders = MakeCoders(wideband);
        const auto input =
            Tone(coders.encoder->SampleRateHz(), 500,
                 static_cast<std::size_t>(coders.encoder->SampleRateHz() / 10), kAmplitude);
        RoundTrip(coders, input);
        coders.decoder->Reset();
        EXPECT_EQ(RoundTrip(coders, input).size(), input.size());
    }
}

}  // namespace
}  // namespace voe
