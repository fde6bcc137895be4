#pragma once

namespace voe {

// Something that runs once per 10 ms tick of an audio clock.
class IClockListener {
public:
    virtual void OnTick() = 0;

protected:
    virtual ~IClockListener() = default;
};

}  // namespace voe
