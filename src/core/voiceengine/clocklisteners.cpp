#include "voiceengine/clocklisteners.h"

#include <algorithm>

namespace voe {

bool ClockListeners::Add(IClockListener& listener) {
    if (count_ == kMax) {
        return false;
    }
    if (std::find(listeners_.begin(), listeners_.begin() + count_, &listener) !=
        listeners_.begin() + count_) {
        return true;
    }
    listeners_[count_++] = &listener;
    return true;
}

void ClockListeners::Remove(IClockListener& listener) {
    auto end = listeners_.begin() + count_;
    auto it = std::find(listeners_.begin(), end, &listener);
    if (it == end) {
        return;
    }
    std::copy(it + 1, end, it);
    listeners_[--count_] = nullptr;
}

void ClockListeners::TickAll(int ticks) {
    for (std::size_t i = 0; i < count_; ++i) {
        listeners_[i]->OnTicks(ticks);
    }
}

}  // namespace voe
