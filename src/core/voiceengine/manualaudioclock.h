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

    // Runs floor(duration / 10 ms) ticks, in periods of `ticksPerPeriod` as a real-time clock
    // hands them out (the last period may be shorter).
    void Advance(std::chrono::milliseconds duration, int ticksPerPeriod = 1);

private:
    std::mutex mutex_;
    ClockListeners listeners_;
};

}  // namespace voe
