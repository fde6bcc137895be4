#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "voiceengine/iaudioclock.h"
#include "voiceengine/iaudiodevice.h"

namespace voe {

// The part the null and file devices share: on every tick of their clock they hand one 10 ms
// capture frame to the engine and pull one 10 ms playout frame from it; a clock period's captured
// frames go first, handed over together as a sound server hands a period over, so that the
// engine's send worker wakes once per period rather than per frame. The device listens to its clock
// while it plays or records. Configured on the engine thread; the tick runs on the clock's thread.
class ClockedAudioDevice : public IAudioDevice, private IClockListener {
public:
    static constexpr int kMaxRateHz = 48000;
    // The longest period handed over at once [10 ms ticks]; a longer one goes in parts.
    static constexpr int kMaxPeriodTicks = 4;

    ~ClockedAudioDevice() override;
    ClockedAudioDevice(const ClockedAudioDevice&) = delete;
    ClockedAudioDevice& operator=(const ClockedAudioDevice&) = delete;

    int RegisterAudioCallback(IAudioTransport* transport) override;
    int Terminate() override;

    int PlayoutDevices() override { return 1; }
    int RecordingDevices() override { return 1; }
    int PlayoutDeviceName(int index, std::string& nameUtf8) override;
    int RecordingDeviceName(int index, std::string& nameUtf8) override;
    int SetPlayoutDevice(int index) override { return index == 0 ? 0 : -1; }
    int SetRecordingDevice(int index) override { return index == 0 ? 0 : -1; }

    int StartPlayout() override;
    int StopPlayout() override;
    bool Playing() const override { return playing_; }
    int StartRecording() override;
    int StopRecording() override;
    bool Recording() const override { return recording_; }

    int PlayoutSampleRate() const override { return playoutRateHz_; }
    int RecordingSampleRate() const override { return recordingRateHz_; }

protected:
    ClockedAudioDevice(IAudioClock& clock, std::string name);

    // Called from Init of the subclasses, before anything runs.
    void SetRates(int playoutRateHz, int recordingRateHz);
    // On the clock's thread: one 10 ms frame to capture, one played frame to consume.
    virtual void FillCapture(std::int16_t* samples, std::size_t count) = 0;
    virtual void ConsumePlayout(const std::int16_t* samples, std::size_t count) = 0;
    // Under the same exclusion as the ticks (the device is detached from its clock).
    virtual void OnStopped() {}

private:
    void OnTick() override;
    void OnTicks(int ticks) override;
    void UpdateClock();

    IAudioClock& clock_;
    const std::string name_;
    int playoutRateHz_ = 16000;
    int recordingRateHz_ = 16000;
    std::atomic<IAudioTransport*> transport_{nullptr};
    std::atomic<bool> playing_{false};
    std::atomic<bool> recording_{false};
    bool attached_ = false;
    std::array<std::int16_t, kMaxRateHz / 100 * kMaxPeriodTicks> capturePeriod_{};
    std::array<std::int16_t, kMaxRateHz / 100> playoutFrame_{};
};

}  // namespace voe
