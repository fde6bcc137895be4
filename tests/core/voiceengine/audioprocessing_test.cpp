#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "enginepeer.h"
#include "loopbacktransport.h"
#include "support/tempdir.h"
#include "toneanalysis.h"
#include "voiceengine/audioprocessor.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/itransport.h"
#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/voeerrors.h"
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
void WriteSpeechLikeWav(const std::filesystem::path& path, double seconds, double gain = 1.0) {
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
        samples[n] = static_cast<std::int16_t>(gain * (6000 * envelope * voiced + 3000 * breath));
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

// Every mode of each stage: taken (and read back, "unchanged" as the mode before it) or
// refused with the reason, leaving the stage as it was.
TEST(AudioProcessingModes, EachModeIsTakenOrRefused) {
    voe::ManualAudioClock clock;
    voetest::EnginePeer peer(clock, {});
    auto processing = DynWebRtc::GetAudioProcessingInterface(peer.engine);
    struct Case {
        const char* what;
        std::function<int()> set;
        std::function<std::pair<bool, int>()> get;
        bool accepted;
        bool on;   // afterwards
        int mode;  // afterwards
    };
    const auto ec = [&](bool on, voe::EcModes mode) {
        return [=, &processing] { return processing->SetEcStatus(on, mode); };
    };
    const auto ns = [&](bool on, voe::NsModes mode) {
        return [=, &processing] { return processing->SetNsStatus(on, mode); };
    };
    const auto agc = [&](bool on, voe::AgcModes mode) {
        return [=, &processing] { return processing->SetAgcStatus(on, mode); };
    };
    const auto ecNow = [&] {
        bool on = false;
        voe::EcModes mode{};
        processing->GetEcStatus(on, mode);
        return std::pair<bool, int>(on, mode);
    };
    const auto nsNow = [&] {
        bool on = false;
        voe::NsModes mode{};
        processing->GetNsStatus(on, mode);
        return std::pair<bool, int>(on, mode);
    };
    const auto agcNow = [&] {
        bool on = false;
        voe::AgcModes mode{};
        processing->GetAgcStatus(on, mode);
        return std::pair<bool, int>(on, mode);
    };
    const Case cases[] = {
        {"ec default", ec(true, voe::kEcDefault), ecNow, true, true, voe::kEcDefault},
        {"ec conference", ec(true, voe::kEcConference), ecNow, true, true, voe::kEcConference},
        {"ec unchanged", ec(false, voe::kEcUnchanged), ecNow, true, false, voe::kEcConference},
        {"ec aec", ec(true, voe::kEcAec), ecNow, true, true, voe::kEcAec},
        {"ec mobile", ec(true, voe::kEcAecm), ecNow, false, true, voe::kEcAec},
        {"ec mobile off", ec(false, voe::kEcAecm), ecNow, true, false, voe::kEcAecm},
        {"ec unchanged after mobile", ec(true, voe::kEcUnchanged), ecNow, false, false,
         voe::kEcAecm},
        {"ns low", ns(true, voe::kNsLowSuppression), nsNow, true, true, voe::kNsLowSuppression},
        {"ns moderate", ns(true, voe::kNsModerateSuppression), nsNow, true, true,
         voe::kNsModerateSuppression},
        {"ns high", ns(true, voe::kNsHighSuppression), nsNow, true, true, voe::kNsHighSuppression},
        {"ns very high", ns(true, voe::kNsVeryHighSuppression), nsNow, true, true,
         voe::kNsVeryHighSuppression},
        {"ns unchanged", ns(false, voe::kNsUnchanged), nsNow, true, false,
         voe::kNsVeryHighSuppression},
        {"ns conference", ns(true, voe::kNsConference), nsNow, true, true, voe::kNsConference},
        {"ns default", ns(true, voe::kNsDefault), nsNow, true, true, voe::kNsDefault},
        {"agc fixed", agc(true, voe::kAgcFixedDigital), agcNow, true, true, voe::kAgcFixedDigital},
        {"agc analog", agc(true, voe::kAgcAdaptiveAnalog), agcNow, false, true,
         voe::kAgcFixedDigital},
        {"agc adaptive", agc(true, voe::kAgcAdaptiveDigital), agcNow, true, true,
         voe::kAgcAdaptiveDigital},
        {"agc unchanged", agc(false, voe::kAgcUnchanged), agcNow, true, false,
         voe::kAgcAdaptiveDigital},
        {"agc default", agc(true, voe::kAgcDefault), agcNow, true, true, voe::kAgcDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(), c.accepted ? 0 : -1) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(peer.base->LastError(), voe::kVeFuncNotSupported) << c.what;
        }
        EXPECT_EQ(c.get(), std::make_pair(c.on, c.mode)) << c.what;
    }
}

// The modes reach the library: a louder noise suppression level takes more of a steady noise
// away, and the two digital gain modes treat a quiet tone differently (the fixed one with the
// same gain throughout).
TEST(AudioProcessingModes, ShapeTheCapturedSound) {
    constexpr std::size_t kFrame = kRate / 100;
    const auto levelDb = [](const std::vector<std::int16_t>& samples) {
        return 20 * std::log10(std::max(voetest::Rms(samples.data(), samples.size()), 1e-3));
    };
    // Runs `seconds` of a signal through a processor; returns the output level of each second.
    const auto run = [&](voe::AudioProcessor& processor, auto signal, int seconds) {
        std::vector<double> levels;
        for (int s = 0; s < seconds; ++s) {
            std::vector<std::int16_t> out;
            for (int f = 0; f < 100; ++f) {
                std::int16_t frame[kFrame];
                for (std::size_t i = 0; i < kFrame; ++i) frame[i] = signal();
                processor.ProcessCapture(frame, kFrame, kRate, 0);
                out.insert(out.end(), frame, frame + kFrame);
            }
            levels.push_back(levelDb(out));
        }
        return levels;
    };

    double previous = 0;
    for (voe::NsModes mode : {voe::kNsLowSuppression, voe::kNsModerateSuppression,
                              voe::kNsHighSuppression, voe::kNsVeryHighSuppression}) {
        voe::AudioProcessor processor;
        ASSERT_TRUE(processor.EnableNoiseSuppression(true, mode));
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 1000);
        const double level =
            run(
                processor, [&] { return static_cast<std::int16_t>(noise(random)); }, 3)
                .back();
        if (mode != voe::kNsLowSuppression) {
            EXPECT_LT(level, previous - 2.0) << "noise suppression mode " << mode;
        }
        previous = level;
    }

    std::map<voe::AgcModes, std::vector<double>> gains;
    for (voe::AgcModes mode : {voe::kAgcAdaptiveDigital, voe::kAgcFixedDigital}) {
        voe::AudioProcessor processor;
        ASSERT_TRUE(processor.EnableGainControl(true, mode));
        double phase = 0;
        gains[mode] = run(
            processor,
            [&] {
                phase += 2 * std::numbers::pi * 440 / kRate;
                return static_cast<std::int16_t>(300 * std::sin(phase));
            },
            5);
    }
    const auto& fixed = gains[voe::kAgcFixedDigital];
    const auto& adaptive = gains[voe::kAgcAdaptiveDigital];
    EXPECT_NEAR(fixed[1], fixed[4], 1.0) << "a fixed gain";
    EXPECT_GT(std::abs(fixed[4] - adaptive[4]), 2.0) << "the adaptive gain is another";
    voe::AudioProcessor processor;
    EXPECT_FALSE(processor.EnableEchoCancellation(true, voe::kEcAecm));
    EXPECT_FALSE(processor.EnableGainControl(true, voe::kAgcAdaptiveAnalog));
}

// Silent-microphone detection reads the 0..9 speech input level once a second and calls a
// microphone silent whose peak stays below 2 for eight seconds, with the processing the adapter
// switches on (echo cancellation, noise suppression, gain control): a dead or merely hissing
// microphone stays below 2, a quiet talker reaches it (with the gain control's help: unaided,
// its peaks read 1).
TEST(SpeechInputLevel, TellsASilentMicrophoneFromAQuietTalker) {
    class Discard final : public voe::ITransport {
        int SendPacket(int, const void*, std::size_t len) override { return static_cast<int>(len); }
        int SendRTCPPacket(int, const void*, std::size_t len) override {
            return static_cast<int>(len);
        }
    };
    const auto writeNoise = [](const std::filesystem::path& path, double rms) {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0, rms);
        std::vector<std::int16_t> samples(10 * kRate);
        for (auto& s : samples) s = static_cast<std::int16_t>(noise(random));
        voe::WavWriter writer;
        ASSERT_TRUE(writer.Open(path, kRate));
        writer.Write(samples.data(), samples.size());
        writer.Close();
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> write;
        bool heard;
    };
    const Case cases[] = {
        {"digital silence", [&](const auto& path) { writeNoise(path, 0); }, false},
        {"hiss at -60 dBFS", [&](const auto& path) { writeNoise(path, 33); }, false},
        {"a quiet talker, -27 dBFS peaks",
         [](const auto& path) { WriteSpeechLikeWav(path, 10, 0.15); }, true},
        {"a talker", [](const auto& path) { WriteSpeechLikeWav(path, 10); }, true},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const auto input = dir.Path() / "microphone.wav";
        c.write(input);
        voe::ManualAudioClock clock;
        voetest::EnginePeer peer(clock, {.input = input});
        auto processing = DynWebRtc::GetAudioProcessingInterface(peer.engine);
        ASSERT_EQ(processing->SetEcStatus(true, voe::kEcAec), 0);
        ASSERT_EQ(processing->SetNsStatus(true), 0);
        ASSERT_EQ(processing->SetAgcStatus(true), 0);
        Discard transport;
        ASSERT_EQ(peer.network->RegisterExternalTransport(peer.channel, transport), 0);
        ASSERT_EQ(peer.codec->SetSendCodec(peer.channel, peer.Codec("PCMU", 8000)), 0);
        ASSERT_EQ(peer.base->StartSend(peer.channel), 0);
        unsigned peak = 0;
        for (int second = 0; second < 8; ++second) {
            clock.Advance(1s);
            unsigned level = 0;
            ASSERT_EQ(peer.volume->GetSpeechInputLevel(level), 0);
            peak = std::max(peak, level);
        }
        EXPECT_EQ(peak >= 2, c.heard) << c.what << ": peak level " << peak;
        peer.base->StopSend(peer.channel);
        peer.network->DeRegisterExternalTransport(peer.channel);
    }
}

}  // namespace
