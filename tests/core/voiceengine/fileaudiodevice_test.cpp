// The file device streams its input from the file: what it captures must be the file's samples
// in order, from the start again when it loops, across the reader's block boundaries, and at the
// capture rate when that differs from the file's.
#include "voiceengine/fileaudiodevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "toneanalysis.h"
#include "voiceengine/iaudiotransport.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/wavfile.h"

using namespace std::chrono_literals;

namespace {

// Keeps every captured frame.
struct Capture final : voe::IAudioTransport {
    void RecordedData(const std::int16_t* samples, std::size_t count, int sampleRateHz) override {
        captured.insert(captured.end(), samples, samples + count);
        rateHz = sampleRateHz;
    }
    void NeedMorePlayData(std::int16_t*, std::size_t, int) override {}
    std::vector<std::int16_t> captured;
    int rateHz = 0;
};

// `count` distinct samples (a ramp) as a mono 16-bit file at `rateHz`.
std::vector<std::int16_t> WriteRamp(const std::filesystem::path& path, int rateHz,
                                    std::size_t count) {
    std::vector<std::int16_t> ramp(count);
    for (std::size_t i = 0; i < count; ++i) {
        ramp[i] = static_cast<std::int16_t>(i * 7 % 30000 - 15000);
    }
    voe::WavWriter writer;
    EXPECT_TRUE(writer.Open(path, rateHz));
    writer.Write(ramp.data(), ramp.size());
    writer.Close();
    return ramp;
}

std::vector<std::int16_t> Record(voe::FileAudioDevice::Options options,
                                 std::chrono::milliseconds length, int* rateHz = nullptr) {
    voe::ManualAudioClock clock;
    voe::FileAudioDevice device(clock, std::move(options));
    EXPECT_EQ(device.Init(), 0) << device.LastError();
    Capture capture;
    device.RegisterAudioCallback(&capture);
    device.StartRecording();
    clock.Advance(length);
    device.StopRecording();
    device.RegisterAudioCallback(nullptr);
    if (rateHz != nullptr) *rateHz = capture.rateHz;
    return capture.captured;
}

TEST(FileAudioDevice, CapturesTheFileInOrderAndLoopsOrFallsSilentAtItsEnd) {
    testsupport::TempDir dir;
    // Over 1.25 s at 8 kHz: more than two read blocks, ending in the middle of a frame.
    const auto ramp = WriteRamp(dir.Path() / "ramp.wav", 8000, 10050);
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looped" : "once");
        const auto captured = Record({.input = dir.Path() / "ramp.wav", .loopInput = loop}, 3000ms);
        ASSERT_EQ(captured.size(), 24000u);
        for (std::size_t i = 0; i < captured.size(); ++i) {
            const std::int16_t expected = loop || i < ramp.size() ? ramp[i % ramp.size()] : 0;
            ASSERT_EQ(captured[i], expected) << "sample " << i;
        }
    }
}

TEST(FileAudioDevice, ReadWavFileGivesTheSamplesTheReaderStreams) {
    testsupport::TempDir dir;
    const auto ramp = WriteRamp(dir.Path() / "ramp.wav", 16000, 12345);
    std::string error;
    const auto audio = voe::ReadWavFile(dir.Path() / "ramp.wav", error);
    ASSERT_TRUE(audio) << error;
    EXPECT_EQ(audio->sampleRateHz, 16000);
    EXPECT_EQ(audio->samples, ramp);
    // At most the seconds asked for.
    const auto cut = voe::ReadWavFile(dir.Path() / "ramp.wav", error, 0);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->samples.empty());
}

TEST(FileAudioDevice, ResamplesTheFileToTheCaptureRateItIsAskedFor) {
    testsupport::TempDir dir;
    voetest::WriteToneWav(dir.Path() / "tone.wav", 8000, 1000, 10000, 0.5);
    int rateHz = 0;
    const auto captured =
        Record({.input = dir.Path() / "tone.wav", .recordingRateHz = 48000}, 2000ms, &rateHz);
    EXPECT_EQ(rateHz, 48000);
    ASSERT_EQ(captured.size(), 96000u);
    // A second past the resampler's start, looped over the file's end: still the clean tone.
    const std::int16_t* second = captured.data() + 24000;
    const double tone = voetest::GoertzelRms(second, 48000, 48000, 1000);
    EXPECT_GT(tone, 0.9 * 10000 / std::sqrt(2.0));
    EXPECT_GT(tone / voetest::Rms(second, 48000), 0.95);
}

// A clock that runs its listener a period of several ticks at a time, as the real-time clock
// does, when the test says so.
class PeriodClock final : public voe::IAudioClock {
public:
    void Add(voe::IClockListener& listener) override { listener_ = &listener; }
    void Remove(voe::IClockListener&) override { listener_ = nullptr; }
    bool IsManual() const override { return false; }
    void RunPeriod(int ticks) {
        if (listener_ != nullptr) listener_->OnTicks(ticks);
    }

private:
    voe::IClockListener* listener_ = nullptr;
};

// Notes what the device hands over and asks for, in order ("c" and the frames captured, "p" a
// played frame), keeps the capture and plays frames of one value each, counting up from 1.
struct Period final : voe::IAudioTransport {
    void RecordedData(const std::int16_t* samples, std::size_t count, int rateHz) override {
        order += "c" + std::to_string(count / static_cast<std::size_t>(rateHz / 100));
        captured.insert(captured.end(), samples, samples + count);
    }
    void NeedMorePlayData(std::int16_t* samples, std::size_t count, int) override {
        order += "p";
        std::fill_n(samples, count, ++played);
    }
    std::string order;
    std::vector<std::int16_t> captured;
    std::int16_t played = 0;
};

// The engine's send worker is woken by each hand-over of captured frames: a period's frames
// handed over together wake it once, where a capture, a playout and the next capture woke it per
// frame. A period longer than the device takes at once goes in parts.
TEST(FileAudioDevice, HandsAPeriodsCaptureOverAtOnceBeforePullingItsPlayout) {
    testsupport::TempDir dir;
    const auto ramp = WriteRamp(dir.Path() / "ramp.wav", 48000, 4800);
    PeriodClock clock;
    {
        voe::FileAudioDevice device(
            clock, {.input = dir.Path() / "ramp.wav", .output = dir.Path() / "played.wav"});
        ASSERT_EQ(device.Init(), 0) << device.LastError();
        Period period;
        device.RegisterAudioCallback(&period);
        device.StartRecording();
        device.StartPlayout();
        clock.RunPeriod(2);
        clock.RunPeriod(3);
        clock.RunPeriod(5);
        device.StopPlayout();
        device.StopRecording();
        device.RegisterAudioCallback(nullptr);

        EXPECT_EQ(period.order, "c2ppc3pppc4c1ppppp");
        EXPECT_EQ(period.captured, std::vector<std::int16_t>(ramp.begin(), ramp.begin() + 4800));
    }
    std::string error;
    const auto played = voe::ReadWavFile(dir.Path() / "played.wav", error);
    ASSERT_TRUE(played) << error;
    ASSERT_EQ(played->samples.size(), 4800u);
    for (std::size_t i = 0; i < played->samples.size(); ++i) {
        ASSERT_EQ(played->samples[i], static_cast<std::int16_t>(i / 480 + 1)) << "sample " << i;
    }
}

TEST(FileAudioDevice, AFileThatCannotBeReadFailsInit) {
    testsupport::TempDir dir;
    voe::ManualAudioClock clock;
    voe::FileAudioDevice missing(clock, {.input = dir.Path() / "none.wav"});
    EXPECT_EQ(missing.Init(), -1);
    EXPECT_NE(missing.LastError().find("none.wav"), std::string::npos);
}

}  // namespace
