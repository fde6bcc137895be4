#pragma once

namespace voe {

// Something that runs once per 10 ms tick of an audio clock.
class IClockListener {
public:
    virtual void OnTick() = 0;
    // A clock period of `ticks` ticks run back to back (a clock that wakes once per period):
    // tick after tick, unless the listener does better with the period whole.
    virtual void OnTicks(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            OnTick();
        }
    }

protected:
    virtual ~IClockListener() = default;
};

}  // namespace voe
