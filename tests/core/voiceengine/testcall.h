#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "enginepeer.h"
#include "loopbacktransport.h"
#include "support/tempdir.h"
#include "toneanalysis.h"
#include "voiceengine/manualaudioclock.h"

namespace voetest {

// A one-way test call on a manual clock: engine a captures a 1 kHz tone from a WAV file and
// sends it through the loopback transport to engine b, which plays into its output WAV file.
class TestCall {
public:
    static constexpr double kToneHz = 1000;
    static constexpr double kAmplitude = 10000;  // about -10 dBFS

    explicit TestCall(NetworkImpairments impairments = {}, int rateHz = 16000,
                      double toneAmplitude = kAmplitude);
    ~TestCall();
    TestCall(const TestCall&) = delete;
    TestCall& operator=(const TestCall&) = delete;

    // a sends with `codec`; b receives and plays.
    void Start(const voe::CodecInst& codec);
    // Runs, stops b's playout (which settles the output file) and analyses the received tone
    // from 1.5 s before the end to 0.1 s before it.
    ToneCheck RunAndAnalyse(std::chrono::milliseconds duration);
    // Stops b's playout and analyses the received tone between the two times [s].
    ToneCheck StopAndAnalyse(double fromSeconds, double toSeconds);

    testsupport::TempDir dir;
    std::filesystem::path tone;
    std::filesystem::path received;
    voe::ManualAudioClock clock;
    std::unique_ptr<EnginePeer> a;
    std::unique_ptr<EnginePeer> b;
    std::unique_ptr<LoopbackTransport> transport;
};

}  // namespace voetest
