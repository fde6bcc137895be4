#pragma once

// Quiet parts for calls in tests: a microphone of silence and a loudspeaker that drops what it
// gets, on the test's audio clock, and an alert handler that plays nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/calls/ialerthandler.h"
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

class NoAlerts final : public mdl::IAlertHandler {
public:
    std::wstring GetAlertingSoundPath() override { return {}; }
    void PlayAutoAnswerSound() override {}
    void PlayHangupSound() override {}
    void RequestUserAttention() override {}
    void ShowMainWindow(bool) override {}
    void StartAlertRing() override {}
    void StartAlertRingInCall() override {}
    void StopAlerts() override {}
};
}  // namespace callstest
