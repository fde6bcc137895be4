#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

#include "enginepeer.h"
#include "loopbacktransport.h"
#include "support/tempdir.h"
#include "toneanalysis.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/wavfile.h"

namespace {

using namespace std::chrono_literals;
using voe::DynWebRtc;

constexpr int kRate = 16000;

// A room without a talker: what the device plays comes back into its microphone after `delay`
// frames at `gain`, the acoustic echo the canceller has to remove.
class EchoRoomDevice final : public voe::ClockedAudioDevice {
public:
    EchoRoomDevice(voe::IAudioClock& clock, int delayFrames, double gain)
        : ClockedAudioDevice(clock, "Echo room"), gain_(gain) {
        for (int i = 0; i < delayFrames; ++i) line_.emplace_back(kRate / 100, std::int16_t{0});
    }
    int Init() override {
        SetRates(kRate, kRate);
        return 0;
    }

private:
    void FillCapture(std::int16_t* samples, std::size_t count) override {
        const auto& frame = line_.front();
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<std::int16_t>(frame[i] * gain_);
        }
    }
    void ConsumePlayout(const std::int16_t* samples, std::size_t count) override {
        line_.pop_front();
        line_.emplace_back(samples, samples + count);
    }

    const double gain_;
    std::deque<std::vector<std::int16_t>> line_;
};

// Speech-like test signal: a voiced sound with a gliding pitch and its harmonics, in syllables
// of 150..300 ms with short pauses, plus a little breath noise.
void WriteSpeechLikeWav(const std::filesystem::path& path, double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
    std::uint32_t noise = 12345;
    double phase = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double syllable = std::fmod(t, 0.37);
        const double envelope = syllable < 0.3 ? std::sin(std::numbers::pi * syllable / 0.3) : 0;
        const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / kRate;
        double voiced = 0;
        for (int h = 1; h <= 12; ++h) voiced += std::sin(h * phase) / h;
        noise = noise * 1664525u + 1013904223u;
        const double breath = (static_cast<double>(noise >> 16) / 32768.0 - 1.0) * 0.05;
        samples[n] = static_cast<std::int16_t>(6000 * envelope * voiced + 3000 * breath);
    }
    voe::WavWriter writer;
    ASSERT_TRUE(writer.Open(path, kRate));
    writer.Write(samples.data(), samples.size());
    writer.Close();
}

double RmsDb(const std::filesystem::path& wav, double from, double to) {
    const auto check = voetest::AnalyseWav(wav, 1000, from, to);
    return 20 * std::log10(std::max(check.totalRms, 1e-3));
}

// The far end (a) talks; the near end (b) sits in an echo room and says nothing. What b sends
// back to a is pure echo: with the canceller on it must be at least 15 dB weaker.
TEST(EchoCancellation, RemovesTheFarEndsEchoFromWhatWeSend) {
    testsupport::TempDir dir;
    const auto speech = dir.Path() / "speech.wav";
    const auto heard = dir.Path() / "heard.wav";
    WriteSpeechLikeWav(speech, 30.0);
    voe::ManualAudioClock clock;
    voetest::EnginePeer a(clock, {.input = speech, .output = heard, .playoutRateHz = kRate});

    EchoRoomDevice room(clock, 6, 0.5);
    voe::VoiceEngine* engine = DynWebRtc::CreateVoiceEngine();
    {
        auto base = DynWebRtc::GetBaseInterface(engine);
        auto network = DynWebRtc::GetNetworkInterface(engine);
        auto codec = DynWebRtc::GetCodecInterface(engine);
        auto processing = DynWebRtc::GetAudioProcessingInterface(engine);
        ASSERT_EQ(base->Init(&room), 0);
        const int b = base->CreateChannel();

        voetest::LoopbackTransport toB(*network, b);
        voetest::LoopbackTransport toA(*a.network, a.channel);
        clock.Add(toB);
        clock.Add(toA);
        ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, toB), 0);
        ASSERT_EQ(network->RegisterExternalTransport(b, toA), 0);
        const auto g722 = a.Codec("G722", 16000);
        ASSERT_EQ(a.codec->SetSendCodec(a.channel, g722), 0);
        ASSERT_EQ(codec->SetSendCodec(b, g722), 0);
        for (auto* peer : {a.base.get(), base.get()}) {
            const int ch = peer == a.base.get() ? a.channel : b;
            ASSERT_EQ(peer->StartReceive(ch), 0);
            ASSERT_EQ(peer->StartPlayout(ch), 0);
            ASSERT_EQ(peer->StartSend(ch), 0);
        }

        clock.Advance(10s);
        ASSERT_EQ(processing->SetEcStatus(true, voe::kEcAec), 0);
        clock.Advance(15s);  // the last 5 s after 10 s of convergence
        // a's device settles its output file once it neither plays nor records.
        for (auto* peer : {a.base.get(), base.get()}) {
            peer->StopSend(peer == a.base.get() ? a.channel : b);
        }
        a.base->StopPlayout(a.channel);

        const double without = RmsDb(heard, 5.0, 10.0);
        const double with = RmsDb(heard, 20.0, 25.0);
        RecordProperty("echo_reduction_db", std::to_string(without - with));
        std::printf("echo: %.1f dB without cancellation, %.1f dB with: %.1f dB less\n", without,
                    with, without - with);
        EXPECT_GT(without, 50.0) << "the echo must be there to be removed";
        EXPECT_GE(without - with, 15.0);

        clock.Remove(toA);
        clock.Remove(toB);
        a.network->DeRegisterExternalTransport(a.channel);
        network->DeRegisterExternalTransport(b);
        base->Terminate();
    }
    EXPECT_TRUE(DynWebRtc::DeleteVoiceEngine(engine, false));
}

TEST(AudioProcessingSwitches, AreKeptAndReadBack) {
    voe::ManualAudioClock clock;
    voetest::EnginePeer peer(clock, {});
    auto processing = DynWebRtc::GetAudioProcessingInterface(peer.engine);
    ASSERT_EQ(processing->SetEcStatus(true, voe::kEcAec), 0);
    ASSERT_EQ(processing->SetNsStatus(true, voe::kNsUnchanged), 0);
    ASSERT_EQ(processing->SetAgcStatus(false, voe::kAgcUnchanged), 0);
    bool on = false;
    voe::EcModes ec{};
    voe::NsModes ns{};
    voe::AgcModes agc{};
    ASSERT_EQ(processing->GetEcStatus(on, ec), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(ec, voe::kEcAec);
    ASSERT_EQ(processing->GetNsStatus(on, ns), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(processing->GetAgcStatus(on, agc), 0);
    EXPECT_FALSE(on);
}

}  // namespace
