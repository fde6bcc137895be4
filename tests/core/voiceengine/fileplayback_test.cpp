// Sound files on a channel's playout: ringback and alert sounds on a local channel, mixed with a
// call's audio, and files that cannot be played.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "testcall.h"
#include "voiceengine/voeerrors.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;

// b plays into its output file; a file plays on a second, local channel of b.
struct LocalPlayback : ::testing::Test {
    LocalPlayback() : ring(call.dir.Path() / "ring.wav") {
        WriteToneWav(ring, 8000, 440, 8000, 0.5);
        local = call.b->base->CreateChannel();
    }
    ToneCheck At440(double from, double to) { return AnalyseWav(call.received, 440, from, to); }

    TestCall call;
    std::filesystem::path ring;
    int local = -1;
};

TEST_F(LocalPlayback, LoopedFilePlaysUntilStopped) {
    auto& b = *call.b;
    ASSERT_EQ(b.base->StartPlayout(local), 0);
    ASSERT_EQ(b.file->StartPlayingFileLocally(local, ring.c_str(), true), 0);
    EXPECT_EQ(b.file->StartPlayingFileLocally(local, ring.c_str(), true), -1);
    EXPECT_EQ(b.base->LastError(), voe::kVeAlreadyPlaying);
    call.clock.Advance(1500ms);
    EXPECT_EQ(b.file->IsPlayingFileLocally(local), 1);
    ASSERT_EQ(b.file->StopPlayingFileLocally(local), 0);
    EXPECT_EQ(b.file->IsPlayingFileLocally(local), 0);
    call.clock.Advance(500ms);
    b.base->StopPlayout(local);

    const ToneCheck playing = At440(0.6, 1.4);  // past the first loop
    EXPECT_GT(playing.Purity(), 0.97);
    EXPECT_LT(std::abs(20 * std::log10(playing.toneRms / (8000 / std::sqrt(2.0)))), 1.0);
    EXPECT_LT(At440(1.6, 1.9).totalRms, 1.0) << "silent after the stop";
}

TEST_F(LocalPlayback, FileWithoutLoopEndsByItself) {
    auto& b = *call.b;
    ASSERT_EQ(b.base->StartPlayout(local), 0);
    ASSERT_EQ(b.file->StartPlayingFileLocally(local, ring.c_str(), false), 0);
    call.clock.Advance(300ms);
    EXPECT_EQ(b.file->IsPlayingFileLocally(local), 1);
    call.clock.Advance(400ms);
    EXPECT_EQ(b.file->IsPlayingFileLocally(local), 0);
}

TEST_F(LocalPlayback, FileAndCallAudioMix) {
    auto& b = *call.b;
    call.Start(call.a->Codec("G722", 16000));
    ASSERT_EQ(b.base->StartPlayout(local), 0);
    ASSERT_EQ(
        b.file->StartPlayingFileLocally(local, ring.c_str(), true, voe::kFileFormatWavFile, 0.5f),
        0);
    call.clock.Advance(2000ms);
    b.base->StopPlayout(local);
    const ToneCheck voice = call.StopAndAnalyse(1.0, 1.9);
    const ToneCheck ringing = At440(1.0, 1.9);
    EXPECT_NEAR(ringing.toneRms, 4000 / std::sqrt(2.0), 400) << "scaled by 0.5";
    EXPECT_NEAR(voice.toneRms, TestCall::kAmplitude / std::sqrt(2.0), 800);
}

TEST_F(LocalPlayback, UnusableFilesAreRefused) {
    const auto dir = call.dir.Path();
    std::ofstream(dir / "text.wav") << "not a RIFF file at all";
    {
        // A RIFF/WAVE header announcing 32-bit float samples.
        std::ofstream f(dir / "float.wav", std::ios::binary);
        const unsigned char header[] = {'R', 'I', 'F',  'F',  36,  0,   0,   0,    'W', 'A', 'V',
                                        'E', 'f', 'm',  't',  ' ', 16,  0,   0,    0,   3,   0,
                                        1,   0,   0x40, 0x1F, 0,   0,   0,   0x7D, 0,   0,   4,
                                        0,   32,  0,    'd',  'a', 't', 'a', 0,    0,   0,   0};
        f.write(reinterpret_cast<const char*>(header), sizeof(header));
    }
    {
        // A data chunk that claims far more than the file holds: what is there plays.
        std::ifstream in(ring, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes[40] = '\xFF';
        bytes[41] = '\xFF';
        bytes[42] = '\xFF';
        bytes[43] = '\x7F';
        std::ofstream(dir / "lying.wav", std::ios::binary) << bytes;
    }
    auto& b = *call.b;
    for (const char* name : {"missing.wav", "text.wav", "float.wav"}) {
        EXPECT_EQ(b.file->StartPlayingFileLocally(local, (dir / name).c_str(), true), -1) << name;
        EXPECT_EQ(b.base->LastError(), voe::kVeBadFile) << name;
    }
    EXPECT_EQ(b.file->StartPlayingFileLocally(local, (dir / "lying.wav").c_str(), true), 0);
    EXPECT_EQ(
        b.file->StartPlayingFileLocally(local, ring.c_str(), true, voe::kFileFormatPcm16kHzFile),
        -1);
}

}  // namespace
}  // namespace voetest
