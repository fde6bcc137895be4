#pragma once

// Quiet parts for calls in tests: a microphone of silence and a loudspeaker that drops what it
// gets, on the test's audio clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "voiceengine/clockedaudiodevice.h"

namespace callstest {

// Silence in, nothing out.
class SilentDevice final : public voe::ClockedAudioDevice {
public:
    explicit SilentDevice(voe::IAudioClock& clock) : ClockedAudioDevice(clock, "test") {}
    int Init() override {
        SetRates(8000, 8000);
        return 0;
    }

private:
    void FillCapture(std::int16_t* samples, std::size_t count) override {
        std::fill(samples, samples + count, 0);
    }
    void ConsumePlayout(const std::int16_t*, std::size_t) override {}
};

}  // namespace callstest
