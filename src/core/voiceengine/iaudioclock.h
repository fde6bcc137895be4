#pragma once

#include <cstdint>

#include "voiceengine/iclocklistener.h"

namespace voe {

// What drives the null and file devices: a real-time clock (a thread ticking every 10 ms) or a
// manual clock that a test advances, so that device tests run headless and deterministic.
// Listeners are added and removed on the engine thread; after Remove returns the listener is
// not running and will not be called again.
class IAudioClock {
public:
    virtual ~IAudioClock() = default;
    virtual void Add(IClockListener& listener) = 0;
    virtual void Remove(IClockListener& listener) = 0;
    virtual bool IsManual() const = 0;
};

}  // namespace voe
