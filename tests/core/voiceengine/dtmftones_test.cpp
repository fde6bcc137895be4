#include <gtest/gtest.h>

#include <cmath>

#include "testcall.h"
#include "voiceengine/dtmftonegenerator.h"
#include "voiceengine/voeerrors.h"

namespace {

using namespace std::chrono_literals;

// Digit 5 is 770 Hz with 1336 Hz (ITU-T Q.23).
constexpr double kLow = 770;
constexpr double kHigh = 1336;

double ToneRms(const std::filesystem::path& wav, double hz, double from, double to) {
    return voetest::AnalyseWav(wav, hz, from, to).toneRms;
}

TEST(DtmfToneGenerator, MakesBothFrequenciesForItsLengthAtAnyRate) {
    for (const int rate : {8000, 16000, 48000}) {
        voe::DtmfToneGenerator generator(rate);
        ASSERT_TRUE(generator.Start(5, 200, 10));
        std::vector<std::int16_t> out;
        std::array<std::int16_t, 480> frame{};
        const auto count = static_cast<std::size_t>(rate / 100);
        while (generator.Generate(frame.data(), count))
            out.insert(out.end(), frame.begin(), frame.begin() + count);
        EXPECT_NEAR(static_cast<double>(out.size()) / rate, 0.2, 0.02) << rate;
        const std::size_t mid = out.size() / 4;
        const double low = voetest::GoertzelRms(out.data() + mid, out.size() / 2, rate, kLow);
        const double high = voetest::GoertzelRms(out.data() + mid, out.size() / 2, rate, kHigh);
        const double other = voetest::GoertzelRms(out.data() + mid, out.size() / 2, rate, 1000);
        EXPECT_GT(low, 1000) << rate;
        EXPECT_GT(high, 1000) << rate;
        EXPECT_LT(other, low / 20) << rate;
    }
    voe::DtmfToneGenerator generator(8000);
    EXPECT_FALSE(generator.Start(16, 200, 10));  // flash: no tone
    EXPECT_FALSE(generator.Active());
}

// In band, the tone takes the microphone's place for its length: b hears 770 + 1336 Hz and not
// the 1 kHz tone a captures, then the tone again.
TEST(DtmfInBand, ReplacesTheCapturedAudioForItsLength) {
    voetest::TestCall call;
    call.Start(call.a->Codec("PCMU", 8000));
    call.clock.Advance(1s);
    ASSERT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, 5, false, 400, 10), 0);
    EXPECT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, 6, false, 400, 10), -1);
    EXPECT_EQ(call.a->base->LastError(), voe::kVeStillPlayingPrevDtmf);
    call.clock.Advance(2s);
    call.b->base->StopPlayout(call.b->channel);

    // No RFC 4733 packet went out: the digit is in the audio.
    for (const auto& p : call.transport->SentPackets()) ASSERT_EQ(p[1] & 0x7F, 0);
    const auto& heard = call.received;
    EXPECT_GT(ToneRms(heard, kLow, 1.15, 1.3), 1000);
    EXPECT_GT(ToneRms(heard, kHigh, 1.15, 1.3), 1000);
    EXPECT_LT(ToneRms(heard, 1000, 1.15, 1.3), 300);
    EXPECT_GT(ToneRms(heard, 1000, 1.8, 2.5), 3000);
    EXPECT_LT(ToneRms(heard, kLow, 1.8, 2.5), 300);
}

// Feedback: the key sent is heard locally, softly, over the playout.
TEST(DtmfFeedback, PlaysTheKeyLocallyWhenOn) {
    for (const bool feedback : {true, false}) {
        voetest::TestCall call;
        const auto local = call.dir.Path() / "local.wav";
        voe::ManualAudioClock clock;
        voetest::EnginePeer a(clock, {.input = call.tone, .output = local});
        voetest::LoopbackTransport toSelf(*a.network, a.channel);
        clock.Add(toSelf);
        ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, toSelf), 0);
        ASSERT_EQ(a.dtmf->SetDtmfFeedbackStatus(feedback, false), 0);
        ASSERT_EQ(a.base->StartSend(a.channel), 0);
        ASSERT_EQ(a.base->StartPlayout(a.channel), 0);
        clock.Advance(500ms);
        ASSERT_EQ(a.dtmf->SendTelephoneEvent(a.channel, 5, true, 400, 10), 0);
        clock.Advance(1s);
        a.base->StopSend(a.channel);
        a.base->StopPlayout(a.channel);
        clock.Remove(toSelf);
        a.network->DeRegisterExternalTransport(a.channel);
        const double low = ToneRms(local, kLow, 0.6, 0.85);
        const double high = ToneRms(local, kHigh, 0.6, 0.85);
        if (feedback) {
            EXPECT_GT(low, 300);
            EXPECT_GT(high, 300);
        } else {
            EXPECT_LT(low, 100);
            EXPECT_LT(high, 100);
        }
    }
}

}  // namespace
