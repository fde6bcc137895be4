#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "voiceengine/clocklisteners.h"
#include "voiceengine/iaudioclock.h"

namespace voe {

// An audio clock on its own thread, ticking every 10 ms against absolute deadlines (no drift),
// as a period of two ticks every 20 ms.
// The thread runs while listeners exist. The listener list's mutex is taken by the ticking thread
// and by Add/Remove only: it is the device's own, not the GUI's.
class RealTimeAudioClock final : public IAudioClock {
public:
    RealTimeAudioClock() = default;
    ~RealTimeAudioClock() override;
    RealTimeAudioClock(const RealTimeAudioClock&) = delete;
    RealTimeAudioClock& operator=(const RealTimeAudioClock&) = delete;

    void Add(IClockListener& listener) override;
    void Remove(IClockListener& listener) override;
    bool IsManual() const override { return false; }

private:
    void Run();
    void StopThread();

    std::mutex mutex_;
    std::condition_variable wake_;
    ClockListeners listeners_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace voe
