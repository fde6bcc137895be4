#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// The engine's side of an audio device: 10 ms frames of mono 16-bit audio in both directions.
// Called on the device's own thread (its clock's thread, or the test thread that advances a
// manual clock); never allocates, never takes a lock the GUI thread holds.
class IAudioTransport {
public:
    // One 10 ms frame, or several in a row (a device's period, handed over at once so that the
    // engine's send worker is woken once for all of them).
    virtual void RecordedData(const std::int16_t* samples, std::size_t count, int sampleRateHz) = 0;
    virtual void NeedMorePlayData(std::int16_t* samples, std::size_t count, int sampleRateHz) = 0;
    // Devices on a manual clock call this after RecordedData so that a test runs the send path
    // in step with its clock: it returns once the frame has been encoded and sent.
    virtual void WaitCaptureProcessed() {}

protected:
    virtual ~IAudioTransport() = default;
};

}  // namespace voe
