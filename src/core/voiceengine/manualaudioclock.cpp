#include "voiceengine/manualaudioclock.h"

namespace voe {

void ManualAudioClock::Add(IClockListener& listener) {
    std::lock_guard lock(mutex_);
    listeners_.Add(listener);
}

void ManualAudioClock::Remove(IClockListener& listener) {
    std::lock_guard lock(mutex_);
    listeners_.Remove(listener);
}

void ManualAudioClock::Advance(std::chrono::milliseconds duration) {
    for (auto n = duration.count() / 10; n > 0; --n) {
        std::lock_guard lock(mutex_);
        listeners_.TickAll(1);
    }
}

}  // namespace voe
