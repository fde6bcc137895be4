#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "voiceengine/clocklisteners.h"
#include "voiceengine/iaudioclock.h"

namespace voe {

// An audio clock that only moves when a test says so: Advance runs every listener's 10 ms tick
// on the calling thread, as many times as the duration holds.
class ManualAudioClock final : public IAudioClock {
public:
    ManualAudioClock() = default;
    ManualAudioClock(const ManualAudioClock&) = delete;
    ManualAudioClock& operator=(const ManualAudioClock&) = delete;

    void Add(IClockListener& listener) override;
    void Remove(IClockListener& listener) override;
    bool IsManual() const override { return true; }

    // Runs floor(duration / 10 ms) ticks.
    void Advance(std::chrono::milliseconds duration);

private:
    std::mutex mutex_;
    ClockListeners listeners_;
};

}  // namespace voe
