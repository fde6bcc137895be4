#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// Packet-loss concealment for codecs without their own (G.711, G.722, external decoders):
// spandsp's pitch-repeating waveform substitution. Rx sees every good sample; FillIn makes up a
// gap. Allocation-free after construction; used under the channel's receive lock.
class WaveformPlc {
public:
    WaveformPlc();
    ~WaveformPlc();
    WaveformPlc(const WaveformPlc&) = delete;
    WaveformPlc& operator=(const WaveformPlc&) = delete;

    void Reset();
    void Rx(std::int16_t* samples, std::size_t count);
    void FillIn(std::int16_t* samples, std::size_t count);

private:
    void* state_;
};

}  // namespace voe
