#include "testcall.h"

#include <gtest/gtest.h>

namespace voetest {

TestCall::TestCall(NetworkImpairments impairments, int rateHz, double toneAmplitude)
    : tone(dir.Path() / "tone.wav"), received(dir.Path() / "received.wav") {
    WriteToneWav(tone, rateHz, kToneHz, toneAmplitude, 4.0);
    a = std::make_unique<EnginePeer>(clock, voe::FileAudioDevice::Options{.input = tone});
    b = std::make_unique<EnginePeer>(
        clock, voe::FileAudioDevice::Options{.output = received, .playoutRateHz = rateHz});
    transport = std::make_unique<LoopbackTransport>(*b->network, b->channel, impairments);
    clock.Add(*transport);  // before the devices: packets due at a tick arrive first
    EXPECT_EQ(a->network->RegisterExternalTransport(a->channel, *transport), 0);
}

TestCall::~TestCall() {
    a->base->StopSend(a->channel);
    b->base->StopPlayout(b->channel);
    clock.Remove(*transport);
    a->network->DeRegisterExternalTransport(a->channel);
}

void TestCall::Start(const voe::CodecInst& codec) {
    ASSERT_EQ(a->codec->SetSendCodec(a->channel, codec), 0) << a->base->LastError();
    ASSERT_EQ(a->base->StartSend(a->channel), 0) << a->base->LastError();
    ASSERT_EQ(b->base->StartReceive(b->channel), 0);
    ASSERT_EQ(b->base->StartPlayout(b->channel), 0);
}

ToneCheck TestCall::RunAndAnalyse(std::chrono::milliseconds duration) {
    clock.Advance(duration);
    const double end = std::chrono::duration<double>(duration).count();
    return StopAndAnalyse(end - 1.5, end - 0.1);
}

ToneCheck TestCall::StopAndAnalyse(double fromSeconds, double toSeconds) {
    b->base->StopPlayout(b->channel);
    return AnalyseWav(received, kToneHz, fromSeconds, toSeconds);
}

}  // namespace voetest
