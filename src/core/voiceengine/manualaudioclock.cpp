#include "voiceengine/manualaudioclock.h"

#include <algorithm>

namespace voe {

void ManualAudioClock::Add(IClockListener& listener) {
    std::lock_guard lock(mutex_);
    listeners_.Add(listener);
}

void ManualAudioClock::Remove(IClockListener& listener) {
    std::lock_guard lock(mutex_);
    listeners_.Remove(listener);
}

void ManualAudioClock::Advance(std::chrono::milliseconds duration, int ticksPerPeriod) {
    const auto period = std::max<std::chrono::milliseconds::rep>(ticksPerPeriod, 1);
    for (auto n = duration.count() / 10; n > 0; n -= std::min(n, period)) {
        std::lock_guard lock(mutex_);
        listeners_.TickAll(static_cast<int>(std::min(n, period)));
    }
}

}  // namespace voe
