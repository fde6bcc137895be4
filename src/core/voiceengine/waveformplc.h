#pragma once

#include <array>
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
    static constexpr std::size_t kHistory = 280;  // spandsp's PLC_HISTORY_LEN

    void* state_;
    // The last kHistory good samples, oldest first: at the start of a gap they are handed to
    // spandsp again so that its history buffer is aligned (its realignment copies overlapping
    // ranges with memcpy otherwise).
    std::array<std::int16_t, kHistory> history_{};
    bool inGap_ = false;
};

}  // namespace voe
