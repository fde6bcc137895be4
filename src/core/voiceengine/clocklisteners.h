#pragma once

#include <array>
#include <cstddef>

#include "voiceengine/iaudioclock.h"

namespace voe {

// The fixed listener list the two clocks share (no allocation while ticking). Not thread-safe:
// each clock guards it its own way.
class ClockListeners {
public:
    static constexpr std::size_t kMax = 16;

    bool Add(IClockListener& listener);
    void Remove(IClockListener& listener);
    bool Empty() const { return count_ == 0; }
    // Every listener, one after the other, runs a period of `ticks` ticks.
    void TickAll(int ticks);

private:
    std::array<IClockListener*, kMax> listeners_{};
    std::size_t count_ = 0;
};

}  // namespace voe
