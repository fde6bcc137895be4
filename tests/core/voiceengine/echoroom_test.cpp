// Echo cancellation in a room made of a real sound server: the near end's speaker is a null
// sink, a loopback module carries what it plays, some 40 ms later, into another null sink whose
// monitor is the near end's microphone. The far end talks (espeak-ng's speech) and hears what
// the near end sends back: only the echo, until the canceller removes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "enginepeer.h"
#include "pulsepeer.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "toneanalysis.h"
#include "voiceengine/iclocklistener.h"
#include "voiceengine/realtimeaudioclock.h"
#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/wavfile.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 16000;

// Speech by espeak-ng at the far end's rate; returns its length in seconds (0 on failure).
double WriteSpeech(const std::filesystem::path& dir, const std::filesystem::path& wav) {
    const auto raw = dir / "espeak.wav";
    const auto spoken =
        testsupport::RunCommand({"espeak-ng", "-s", "170", "-w", raw.string(),
                                 "A call in a small room comes back to the far end as an echo."},
                                {.timeout = 60s});
    EXPECT_TRUE(spoken.Succeeded()) << spoken.errors;
    const auto resampled = testsupport::RunCommand(
        {"sox", raw.string(), "-r", std::to_string(kRate), "-c", "1", wav.string()},
        {.timeout = 60s});
    EXPECT_TRUE(resampled.Succeeded()) << resampled.errors;
    std::string error;
    const auto audio = voe::ReadWavFile(wav, error);
    EXPECT_TRUE(audio) << error;
    return audio ? static_cast<double>(audio->samples.size()) / audio->sampleRateHz : 0;
}

double SecondsOf(const std::filesystem::path& wav) {
    std::string error;
    const auto audio = voe::ReadWavFile(wav, error);
    return audio ? static_cast<double>(audio->samples.size()) / audio->sampleRateHz : 0;
}

double LevelDb(const std::filesystem::path& wav, double from, double to) {
    const auto check = AnalyseWav(wav, 1000, from, to);
    return 20 * std::log10(std::max(check.totalRms, 1e-3));
}

// Counts the far end's clock ticks: its output file holds one 10 ms frame per tick, so the count
// tells the file's time, which falls behind the wall clock on a stalled machine.
class TickCounter final : public voe::IClockListener {
public:
    void OnTick() override { ++ticks_; }
    double Seconds() const { return ticks_ / 100.0; }
    // Waits until the count reaches `seconds` (generously: the clock runs in real time).
    bool WaitFor(double seconds) const {
        return testsupport::WaitUntil(
            [&] { return Seconds() >= seconds; },
            std::chrono::milliseconds(static_cast<int>(seconds * 3000)) + 30s);
    }

private:
    std::atomic<long> ticks_{0};
};

TEST(EchoRoom, TheCancellerRemovesTheEchoOfTheFarEndsSpeech) {
    testsupport::PulseAudioServer server;
    testsupport::TempDir dir;
    LoadPulseModule(
        "module-null-sink sink_name=room_speaker sink_properties=device.description=RoomSpeaker");
    LoadPulseModule(
        "module-null-sink sink_name=room_air sink_properties=device.description=RoomAir");
    LoadPulseModule(
        "module-remap-source source_name=room_mic master=room_air.monitor "
        "source_properties=device.description=RoomMic");
    LoadPulseModule(
        "module-loopback source=room_speaker.monitor sink=room_air latency_msec=40 "
        "source_dont_move=true sink_dont_move=true");

    const auto speech = dir.Path() / "speech.wav";
    const auto heard = dir.Path() / "heard.wav";
    // The far end says the same sentence over and over: any window of whole repetitions holds
    // the same speech energy, so windows before and after the canceller starts compare.
    const double period = WriteSpeech(dir.Path(), speech);
    ASSERT_GT(period, 2.0);
    const double window = 2 * period;

    TickCounter fileTime;  // outlives the clock that ticks it
    voe::RealTimeAudioClock clock;
    EnginePeer far(clock, {.input = speech, .output = heard, .playoutRateHz = kRate});
    voe::PulseAudioDevice device;
    PulsePeer near(device);
    auto processing = voe::DynWebRtc::GetAudioProcessingInterface(near.engine);
    // The canceller alone: suppression and gain would change the residual's level too.
    ASSERT_EQ(processing->SetNsStatus(false), 0);
    ASSERT_EQ(processing->SetAgcStatus(false), 0);
    ASSERT_EQ(processing->SetEcStatus(false), 0);
    ASSERT_EQ(device.SetPlayoutDevice(DeviceIndex(device, true, "RoomSpeaker")), 0);
    ASSERT_EQ(device.SetRecordingDevice(DeviceIndex(device, false, "RoomMic")), 0);

    DirectTransport toNear(*near.network, near.channel);
    DirectTransport toFar(*far.network, far.channel);
    ASSERT_EQ(far.network->RegisterExternalTransport(far.channel, toNear), 0);
    ASSERT_EQ(near.network->RegisterExternalTransport(near.channel, toFar), 0);
    ASSERT_EQ(far.codec->SetSendCodec(far.channel, far.Codec("G722", 16000)), 0);
    ASSERT_EQ(near.codec->SetSendCodec(near.channel, near.Codec("G722", 16000)), 0);
    ASSERT_EQ(near.base->StartReceive(near.channel), 0);
    ASSERT_EQ(near.base->StartPlayout(near.channel), 0);
    ASSERT_EQ(near.base->StartSend(near.channel), 0);
    ASSERT_EQ(far.base->StartReceive(far.channel), 0);
    ASSERT_EQ(far.base->StartPlayout(far.channel), 0);
    clock.Add(fileTime);
    ASSERT_EQ(far.base->StartSend(far.channel), 0);

    // 2 s for the streams to settle, then the echo as it is.
    ASSERT_TRUE(fileTime.WaitFor(2.5 + window));
    ASSERT_EQ(processing->SetEcStatus(true, voe::kEcAec), 0);
    const double enabledAt = fileTime.Seconds();
    // A few seconds of convergence, then the echo that is left.
    constexpr double kConvergence = 8.0;
    ASSERT_TRUE(fileTime.WaitFor(enabledAt + kConvergence + window + 0.5));
    clock.Remove(fileTime);

    far.base->StopSend(far.channel);
    far.base->StopPlayout(far.channel);
    near.base->StopSend(near.channel);
    near.base->StopPlayout(near.channel);
    far.network->DeRegisterExternalTransport(far.channel);
    near.network->DeRegisterExternalTransport(near.channel);

    const double withFrom = enabledAt + kConvergence;
    ASSERT_GE(SecondsOf(heard), withFrom + window);
    const double without = LevelDb(heard, 2.0, 2.0 + window);
    const double with = LevelDb(heard, withFrom, withFrom + window);
    const double erle = without - with;
    RecordProperty("echo_return_loss_enhancement_db", std::to_string(erle));
    std::printf("echo room: %.1f dB of echo without cancellation, %.1f dB with: %.1f dB less\n",
                without, with, erle);
    EXPECT_GT(without, 55.0) << "the far end must hear its echo before the canceller runs";
    EXPECT_GE(erle, 15.0);
}

}  // namespace
}  // namespace voetest
