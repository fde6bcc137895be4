// The frame path end to end: two engines in one process on file devices and a manual clock,
// joined by the loopback test transport; a 1 kHz tone sent through every codec must arrive at
// the far end's file device with its frequency and level, also under loss, reordering and
// jitter.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "enginepeer.h"
#include "support/tempdir.h"
#include "testcall.h"
#include "toneanalysis.h"
#include "voiceengine/wavfile.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;

const double kToneRms = TestCall::kAmplitude / std::sqrt(2.0);

double Db(double ratio) { return 20 * std::log10(ratio); }

struct CodecCase {
    const char* name;
    int rateHz;
    int pacsize;
    double maxLevelErrorDb;
    double minPurity;
};

struct NetworkCase {
    const char* name;
    LoopbackTransport::Impairments impairments;
    double extraLevelDb;  // allowed beyond the codec's own error
    double purityFactor;
};

const CodecCase kCodecs[] = {
    {"PCMU", 8000, 160, 1.0, 0.97},
    {"PCMA", 8000, 160, 1.0, 0.97},
    {"G722", 16000, 320, 1.5, 0.95},
    {"opus", 48000, 960, 2.0, 0.95},
};

const NetworkCase kNetworks[] = {
    {"clean", {}, 0.0, 1.0},
    {"loss5", {.loss = 0.05, .seed = 7}, 2.0, 0.85},
    {"reorder", {.reorder = 0.1, .seed = 3}, 1.5, 0.9},
    {"jitter", {.delayTicks = 2, .jitterTicks = 6, .seed = 5}, 1.5, 0.9},
};

class ToneThroughCodec : public ::testing::TestWithParam<std::tuple<CodecCase, NetworkCase>> {};

TEST_P(ToneThroughCodec, ArrivesWithItsFrequencyAndLevel) {
    const auto& [codec, network] = GetParam();
    TestCall call(network.impairments);
    auto inst = call.a->Codec(codec.name, codec.rateHz);
    inst.pacsize = codec.pacsize;
    call.Start(inst);
    const ToneCheck check = call.RunAndAnalyse(3000ms);

    const double levelErrorDb = Db(check.toneRms / kToneRms);
    RecordProperty("level_error_db", std::to_string(levelErrorDb));
    RecordProperty("purity", std::to_string(check.Purity()));
    EXPECT_LT(std::abs(levelErrorDb), codec.maxLevelErrorDb + network.extraLevelDb)
        << "tone " << check.toneRms << " rms, expected " << kToneRms;
    EXPECT_GT(check.Purity(), codec.minPurity * network.purityFactor)
        << "tone " << check.toneRms << " of " << check.totalRms << " rms";
    EXPECT_GT(call.transport->Delivered(), 100u);
}

INSTANTIATE_TEST_SUITE_P(AllCodecsAndNetworks, ToneThroughCodec,
                         ::testing::Combine(::testing::ValuesIn(kCodecs),
                                            ::testing::ValuesIn(kNetworks)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(FramePath, ReceiverAtAnotherRateResamplesTheTone) {
    TestCall call({}, 48000);
    call.Start(call.a->Codec("PCMU", 8000));
    const ToneCheck check = call.RunAndAnalyse(2000ms);
    EXPECT_LT(std::abs(Db(check.toneRms / kToneRms)), 1.5);
    EXPECT_GT(check.Purity(), 0.95);
}

// When the tone starts in b's output: capture, packetising, the network's delay and the jitter
// buffer's, in seconds.
double OnsetSeconds(const std::filesystem::path& wav) {
    std::string error;
    const auto audio = voe::ReadWavFile(wav, error);
    for (std::size_t i = 0; audio && i < audio->samples.size(); ++i) {
        if (std::abs(audio->samples[i]) > 2000) {
            return static_cast<double>(i) / audio->sampleRateHz;
        }
    }
    return 1e9;
}

TEST(FramePath, JitterBufferKeepsTheDelayLow) {
    struct Case {
        const char* network;
        NetworkImpairments impairments;
        double maxOnsetSeconds;
    };
    const Case cases[] = {
        {"clean, 20 ms away", {.delayTicks = 2}, 0.12},
        {"up to 60 ms of jitter", {.delayTicks = 2, .jitterTicks = 6, .seed = 9}, 0.2},
    };
    for (const auto& c : cases) {
        TestCall call(c.impairments);
        call.Start(call.a->Codec("PCMU", 8000));
        call.clock.Advance(1000ms);
        call.b->base->StopPlayout(call.b->channel);
        const double onset = OnsetSeconds(call.received);
        RecordProperty(c.network, std::to_string(onset));
        EXPECT_LT(onset, c.maxOnsetSeconds) << c.network;
        EXPECT_GT(onset, 0.03) << c.network << ": faster than packetising and the network";
    }
}

TEST(FramePath, ReceiveStatisticsCountWhatTheNetworkLost) {
    TestCall call({.loss = 0.1, .seed = 21});
    call.Start(call.a->Codec("PCMU", 8000));
    call.clock.Advance(2000ms);
    voe::CallStatistics stats;
    ASSERT_EQ(call.b->rtp->GetRTCPStatistics(call.b->channel, stats), 0);
    const auto sent = call.transport->SentPackets();
    const auto lost = sent.size() - call.transport->Delivered();
    ASSERT_GT(lost, 5u);
    // The last packet may have been lost too: then it is not counted (nothing after it).
    EXPECT_NEAR(static_cast<double>(stats.cumulativeLost), static_cast<double>(lost), 1.0);
    EXPECT_EQ(stats.packetsReceived, static_cast<int>(call.transport->Delivered()));
    EXPECT_GT(stats.fractionLost, 10);  // about 10% of 256
    EXPECT_LT(stats.fractionLost, 50);
    const std::uint16_t lastSequence =
        static_cast<std::uint16_t>(sent.back()[2] << 8 | sent.back()[3]);
    // The highest sequence number seen is the last one sent, or one a few lost packets before.
    EXPECT_LT(static_cast<std::uint16_t>(lastSequence - (stats.extendedMax & 0xFFFF)), 5);
    unsigned int remote = 0;
    unsigned int local = 0;
    ASSERT_EQ(call.b->rtp->GetRemoteSSRC(call.b->channel, remote), 0);
    ASSERT_EQ(call.a->rtp->GetLocalSSRC(call.a->channel, local), 0);
    EXPECT_EQ(remote, local);
    voe::CallStatistics sender;
    ASSERT_EQ(call.a->rtp->GetRTCPStatistics(call.a->channel, sender), 0);
    EXPECT_EQ(sender.packetsSent, static_cast<int>(sent.size()));
}

TEST(FramePath, TwoWayCallCarriesEachSidesToneInItsOwnCodec) {
    testsupport::TempDir dir;
    voe::ManualAudioClock clock;
    WriteToneWav(dir.Path() / "a-in.wav", 16000, 1000, TestCall::kAmplitude, 3.0);
    WriteToneWav(dir.Path() / "b-in.wav", 16000, 700, TestCall::kAmplitude, 3.0);
    EnginePeer a(clock, {.input = dir.Path() / "a-in.wav", .output = dir.Path() / "a-out.wav"});
    EnginePeer b(clock, {.input = dir.Path() / "b-in.wav", .output = dir.Path() / "b-out.wav"});
    LoopbackTransport ab(*b.network, b.channel);
    LoopbackTransport ba(*a.network, a.channel);
    clock.Add(ab);
    clock.Add(ba);
    ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, ab), 0);
    ASSERT_EQ(b.network->RegisterExternalTransport(b.channel, ba), 0);
    ASSERT_EQ(a.codec->SetSendCodec(a.channel, a.Codec("opus", 48000)), 0);
    ASSERT_EQ(b.codec->SetSendCodec(b.channel, b.Codec("G722", 16000)), 0);
    for (EnginePeer* peer : {&a, &b}) {
        ASSERT_EQ(peer->base->StartReceive(peer->channel), 0);
        ASSERT_EQ(peer->base->StartPlayout(peer->channel), 0);
        ASSERT_EQ(peer->base->StartSend(peer->channel), 0);
    }
    clock.Advance(2000ms);
    for (EnginePeer* peer : {&a, &b}) {
        peer->base->StopSend(peer->channel);
        peer->base->StopPlayout(peer->channel);
    }
    clock.Remove(ab);
    clock.Remove(ba);
    a.network->DeRegisterExternalTransport(a.channel);
    b.network->DeRegisterExternalTransport(b.channel);

    const ToneCheck atA = AnalyseWav(dir.Path() / "a-out.wav", 700, 0.5, 1.9);
    const ToneCheck atB = AnalyseWav(dir.Path() / "b-out.wav", 1000, 0.5, 1.9);
    EXPECT_GT(atA.Purity(), 0.95) << "b's 700 Hz over G.722";
    EXPECT_GT(atB.Purity(), 0.95) << "a's 1000 Hz over Opus";
    EXPECT_LT(std::abs(Db(atA.toneRms / kToneRms)), 2.0);
    EXPECT_LT(std::abs(Db(atB.toneRms / kToneRms)), 2.0);
}

TEST(FramePath, MutedChannelSendsSilence) {
    TestCall call;
    call.Start(call.a->Codec("PCMA", 8000));
    ASSERT_EQ(call.a->volume->SetInputMute(call.a->channel, true), 0);
    const ToneCheck check = call.RunAndAnalyse(1500ms);
    EXPECT_LT(check.totalRms, 20.0);
    EXPECT_GT(call.transport->Delivered(), 50u);  // RTP keeps flowing
}

TEST(FramePath, SpeechLevelsFollowTheTone) {
    TestCall call;
    call.Start(call.a->Codec("PCMU", 8000));
    call.clock.Advance(1000ms);
    unsigned input = 0;
    unsigned output = 0;
    ASSERT_EQ(call.a->volume->GetSpeechInputLevel(input), 0);
    ASSERT_EQ(call.b->volume->GetSpeechOutputLevel(call.b->channel, output), 0);
    EXPECT_EQ(input, 6u);  // peak 10000: the level table gives 6
    EXPECT_GE(output, 5u);
}

TEST(FramePath, SendTimestampsAndSequenceNumbersAdvanceByThePacket) {
    TestCall call;
    call.Start(call.a->Codec("G722", 16000));
    call.clock.Advance(500ms);
    const auto packets = call.transport->SentPackets();
    ASSERT_GE(packets.size(), 20u);
    for (std::size_t i = 1; i < packets.size(); ++i) {
        const auto seq = [&](std::size_t k) { return packets[k][2] << 8 | packets[k][3]; };
        const auto ts = [&](std::size_t k) {
            return std::uint32_t(packets[k][4]) << 24 | std::uint32_t(packets[k][5]) << 16 |
                   std::uint32_t(packets[k][6]) << 8 | packets[k][7];
        };
        EXPECT_EQ((seq(i - 1) + 1) & 0xFFFF, seq(i));
        EXPECT_EQ(ts(i - 1) + 160, ts(i)) << "G722: 20 ms at its 8000 Hz RTP clock";
        EXPECT_EQ(packets[i][1] & 0x7F, 9);
        EXPECT_EQ(packets[i].size(), 12u + 160u);
    }
    EXPECT_NE(packets[0][1] & 0x80, 0) << "the first packet carries the marker";
}

std::uint32_t RtpTimestamp(const std::vector<std::uint8_t>& packet) {
    return std::uint32_t(packet[4]) << 24 | std::uint32_t(packet[5]) << 16 |
           std::uint32_t(packet[6]) << 8 | packet[7];
}

// A device hands a period of several 10 ms frames over at once: every frame of it is sent, as
// when the frames come one at a time, and the tone arrives whole.
TEST(FramePath, FramesHandedOverAPeriodAtATimeAreAllSent) {
    std::size_t oneAtATime = 0;
    for (const int ticksPerPeriod : {1, 2, 3, 4, 6}) {
        SCOPED_TRACE(ticksPerPeriod);
        TestCall call;
        call.Start(call.a->Codec("G722", 16000));
        call.clock.Advance(3000ms, ticksPerPeriod);
        const auto packets = call.transport->SentPackets();
        if (ticksPerPeriod == 1) oneAtATime = packets.size();
        EXPECT_EQ(packets.size(), oneAtATime);
        ASSERT_GE(packets.size(), 140u);
        for (std::size_t i = 1; i < packets.size(); ++i) {
            ASSERT_EQ(RtpTimestamp(packets[i - 1]) + 160, RtpTimestamp(packets[i])) << i;
        }
        const ToneCheck check = call.StopAndAnalyse(1.0, 2.9);
        EXPECT_LT(std::abs(Db(check.toneRms / kToneRms)), 1.5);
        EXPECT_GT(check.Purity(), 0.95);
    }
}

// A peer that paces playout by the timestamps must see the pause of a hold in them.
TEST(FramePath, AfterAPauseInSendingTheTimestampMovesOnByThePause) {
    using Clock = std::chrono::steady_clock;
    TestCall call;
    call.Start(call.a->Codec("PCMU", 8000));
    call.clock.Advance(200ms);
    const auto stopBefore = Clock::now();
    ASSERT_EQ(call.a->base->StopSend(call.a->channel), 0);
    const auto stopAfter = Clock::now();
    const auto before = call.transport->SentPackets();
    ASSERT_FALSE(before.empty());
    std::this_thread::sleep_for(150ms);
    const auto startBefore = Clock::now();
    ASSERT_EQ(call.a->base->StartSend(call.a->channel), 0);
    const auto startAfter = Clock::now();
    call.clock.Advance(200ms);

    const auto after = call.transport->SentPackets();
    ASSERT_GT(after.size(), before.size());
    const auto& resumed = after[before.size()];
    EXPECT_NE(resumed[1] & 0x80, 0) << "the first packet after the pause carries the marker";
    const auto units = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count() * 8;
    };
    const auto jump =
        static_cast<std::int64_t>(RtpTimestamp(resumed) - RtpTimestamp(before.back()));
    EXPECT_GE(jump, 160 + units(startBefore - stopAfter) - 8);
    // A half-filled packet dropped at the stop adds up to one packet more.
    EXPECT_LE(jump, 160 + 160 + units(startAfter - stopBefore) + 8);
}

}  // namespace
}  // namespace voetest
