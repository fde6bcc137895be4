#include "platform/audio/waveplayer.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <boost/exception/get_error_info.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audiotestenvironment.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "platform/audio/waveexception.h"
#include "platform/linux/glibeventloop.h"
#include "support/childprocess.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

using namespace std::chrono_literals;
using audiotest::IndexOf;
using audiotest::ScopedModule;

namespace {

constexpr int kRate = 48000;
constexpr double kTone = 1000;

struct WavFormat {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint16_t bitsPerSample = 16;
    std::optional<std::uint16_t> blockAlign{};
};

void Le(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A RIFF/WAVE file with a sine of `kTone` at half of full scale, or with the raw `data` given.
void WriteWav(const std::filesystem::path& path, double seconds, const WavFormat& format = {},
              std::optional<std::string> data = {}) {
    if (!data) {
        data.emplace();
        const int frames = static_cast<int>(seconds * kRate);
        for (int i = 0; i < frames; ++i) {
            const double value = 0.5 * std::sin(2 * std::numbers::pi * kTone * i / kRate);
            for (int c = 0; c < format.channels; ++c)
                Le(*data, static_cast<std::uint16_t>(std::lround(value * 32767)), 2);
        }
    }
    const std::uint16_t blockAlign =
        format.blockAlign.value_or(format.channels * format.bitsPerSample / 8);
    std::string fmt;
    Le(fmt, format.formatTag, 2);
    Le(fmt, format.channels, 2);
    Le(fmt, kRate, 4);
    Le(fmt, kRate * blockAlign, 4);
    Le(fmt, blockAlign, 2);
    Le(fmt, format.bitsPerSample, 2);
    std::string file = "RIFF";
    Le(file, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data->size()), 4);
    file += "WAVEfmt ";
    Le(file, static_cast<std::uint32_t>(fmt.size()), 4);
    file += fmt + "data";
    Le(file, static_cast<std::uint32_t>(data->size()), 4);
    file += *data;
    std::ofstream(path, std::ios::binary) << file;
}

struct WavePlayerTest : ::testing::Test {
    WavePlayerTest()
        : sink("module-null-sink sink_name=play_sink sink_properties=device.description=PlaySink"),
          sinkIndex(IndexOf(wave::PulseGetSoundDeviceNames(true), L"PlaySink")) {}

    std::wstring Tone(double seconds) {
        const auto path = dir.Path() / "tone.wav";
        WriteWav(path, seconds);
        return path.wstring();
    }

    bool Await(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return audiotest::Loop().RunUntil(done, timeout);
    }

    testsupport::TempDir dir;
    ScopedModule sink;
    int sinkIndex;
};

TEST_F(WavePlayerTest, PlaysTheSoundOnceAndClosesItsStreamAfterwards) {
    audiotest::Recorder recorder("play_sink");
    auto player = wave::CreateWavePlayer(Tone(0.5), static_cast<std::uint32_t>(sinkIndex), false);
    EXPECT_EQ(audiotest::StreamsOn(sinkIndex), 1);
    // The end of the sound reaches the player through the loop, which then closes the stream.
    ASSERT_TRUE(Await([&] { return audiotest::StreamsOn(sinkIndex) == 0; }));
    ASSERT_TRUE(Await([&] { return recorder.SecondsOf(kTone, 0.4, 0.6) >= 0.3; }, 3s))
        << recorder.SecondsOf(kTone, 0.4, 0.6);
    EXPECT_LT(recorder.SecondsOf(kTone, 0.4, 0.6), 0.8);  // played once, not looped
    player.reset();
}

TEST_F(WavePlayerTest, LoopingSoundRepeatsUntilThePlayerIsDestroyed) {
    audiotest::Recorder recorder("play_sink");
    auto player = wave::CreateWavePlayer(Tone(0.1), static_cast<std::uint32_t>(sinkIndex), true);
    ASSERT_TRUE(Await([&] { return recorder.SecondsOf(kTone, 0.4, 0.6) >= 1.0; }))
        << recorder.SecondsOf(kTone, 0.4, 0.6);
    EXPECT_EQ(audiotest::StreamsOn(sinkIndex), 1);
    player.reset();
    EXPECT_TRUE(Await([&] { return audiotest::StreamsOn(sinkIndex) == 0; }, 3s));
}

TEST_F(WavePlayerTest, DefaultDeviceIsTheServersDefaultSink) {
    const std::string previous = audiotest::Pactl("get-default-sink");
    audiotest::Pactl("set-default-sink play_sink");
    auto player = wave::CreateWavePlayer(Tone(5), 0xFFFFFFFF, false);
    EXPECT_EQ(audiotest::StreamsOn(sinkIndex), 1);
    player.reset();
    audiotest::Pactl("set-default-sink " + previous);
}

TEST_F(WavePlayerTest, SoundsTheDeviceCannotPlayFailInTheCreatingCall) {
    struct Case {
        const char* name;
        WavFormat format;
        std::optional<std::string> data;
        std::uint32_t device;
        const char* message;
        int code;
    };
    const auto device = static_cast<std::uint32_t>(sinkIndex);
    const Case cases[] = {
        {"Mp3",
         {.formatTag = 0x55},
         {},
         device,
         "waveOutOpen WAVE_FORMAT_QUERY failed",
         PA_ERR_NOTSUPPORTED},
        {"Extensible",
         {.formatTag = 0xFFFE},
         {},
         device,
         "waveOutOpen WAVE_FORMAT_QUERY failed",
         PA_ERR_NOTSUPPORTED},
        {"NoChannels",
         {.channels = 0},
         std::string(10, 'x'),
         device,
         "waveOutOpen WAVE_FORMAT_QUERY failed",
         PA_ERR_NOTSUPPORTED},
        {"TwelveBits",
         {.bitsPerSample = 12},
         {},
         device,
         "waveOutOpen WAVE_FORMAT_QUERY failed",
         PA_ERR_NOTSUPPORTED},
        {"LyingBlockAlign",
         {.blockAlign = 3},
         {},
         device,
         "waveOutOpen WAVE_FORMAT_QUERY failed",
         PA_ERR_INVALID},
        {"UnknownSink", {}, {}, 99999, "waveOutOpen failed", PA_ERR_NOENTITY},
        {"LessThanAFrame",
         {.channels = 2},
         std::string(3, 'x'),
         device,
         "waveOutWrite failed",
         PA_ERR_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Path() / (std::string(c.name) + ".wav");
        WriteWav(path, 0.1, c.format, c.data);
        try {
            wave::CreateWavePlayer(path.wstring(), c.device, false);
            ADD_FAILURE() << "played";
        } catch (const wave::WaveException& e) {
            EXPECT_EQ(*boost::get_error_info<wave::err_msg>(e), c.message);
            EXPECT_EQ(*boost::get_error_info<wave::err_code>(e), c.code);
        }
    }
    EXPECT_EQ(audiotest::StreamsOn(sinkIndex), 0);
}

// The corked state of the stream playing with media.role `role`, from `pactl list sink-inputs`.
std::optional<bool> CorkedWithRole(const std::string& role) {
    const std::string listing = audiotest::Pactl("list sink-inputs");
    std::size_t start = 0;
    while ((start = listing.find("Sink Input #", start)) != std::string::npos) {
        const std::size_t end = listing.find("Sink Input #", start + 1);
        const std::string block = listing.substr(start, end - start);
        if (block.find("media.role = \"" + role + "\"") != std::string::npos)
            return block.find("Corked: yes") != std::string::npos;
        start = end;
    }
    return std::nullopt;
}

TEST_F(WavePlayerTest, OurSoundsCorkNoOtherProgramsMusic) {
    // The server corks music while a "phone" stream plays, as desktop configurations do.
    ScopedModule cork("module-role-cork");
    const auto music = dir.Path() / "music.wav";
    WriteWav(music, 30);
    const auto paplay = [&](const char* role) {
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {"paplay", "-d", "play_sink", std::string("--property=media.role=") + role,
                     music.string()},
            .logFile = dir.Path() / (std::string(role) + ".log")});
    };
    auto player = paplay("music");
    ASSERT_TRUE(testsupport::WaitUntil([] { return CorkedWithRole("music") == false; }, 10s));
    {
        auto phone = paplay("phone");
        ASSERT_TRUE(testsupport::WaitUntil([] { return CorkedWithRole("music") == true; }, 10s));
    }
    ASSERT_TRUE(testsupport::WaitUntil([] { return CorkedWithRole("music") == false; }, 10s));

    auto ring = wave::CreateWavePlayer(Tone(5), static_cast<std::uint32_t>(sinkIndex), true);
    // The server corks when a stream starts, so once ours is there the verdict is in.
    ASSERT_EQ(audiotest::StreamsOn(sinkIndex), 2);
    EXPECT_EQ(CorkedWithRole("music"), false);
}

TEST_F(WavePlayerTest, NeedsAThreadWithAnEventLoop) {
    const std::wstring tone = Tone(0.1);
    std::thread([&] {
        try {
            wave::CreateWavePlayer(tone, static_cast<std::uint32_t>(sinkIndex), false);
            ADD_FAILURE() << "played";
        } catch (const wave::WaveException& e) {
            EXPECT_EQ(*boost::get_error_info<wave::err_msg>(e),
                      "WavePlayerImpl::WavePlayerImpl can't create message window");
        }
    }).join();
    EXPECT_EQ(audiotest::StreamsOn(sinkIndex), 0);
}

TEST_F(WavePlayerTest, MissingFileFailsToLoad) {
    try {
        wave::CreateWavePlayer((dir.Path() / "absent.wav").wstring(),
                               static_cast<std::uint32_t>(sinkIndex), true);
        FAIL() << "played";
    } catch (const wave::WaveException& e) {
        EXPECT_EQ(*boost::get_error_info<wave::err_msg>(e), "Can't mmioOpen");
    }
}

}  // namespace
