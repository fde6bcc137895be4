#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "voiceengine/resampler.h"

struct dtmf_tx_state_s;

namespace voe {

// DTMF tones (ITU-T Q.23) for in-band sending and for local feedback, made by spandsp at 8000 Hz
// and resampled to the rate asked for. Started on one thread and generated on the same one.
class DtmfToneGenerator {
public:
    static constexpr int kToneRateHz = 8000;

    explicit DtmfToneGenerator(int rateHz = kToneRateHz);
    ~DtmfToneGenerator();
    DtmfToneGenerator(const DtmfToneGenerator&) = delete;
    DtmfToneGenerator& operator=(const DtmfToneGenerator&) = delete;

    // Starts the tone of event 0..15 (0-9, *, #, A-D; RFC 4733's codes) for `lengthMs` at
    // `attenuationDb` below 0 dBm0, replacing any tone still sounding. False for other events.
    bool Start(int event, int lengthMs, int attenuationDb);
    // A new output rate; drops any tone (configuration thread, while no Generate runs).
    void SetRate(int rateHz);
    bool Active() const { return remaining_ > 0; }
    // `count` samples (at most 10 ms) of the tone; false, and nothing written, when none sounds.
    bool Generate(std::int16_t* out, std::size_t count);

private:
    dtmf_tx_state_s* state_;
    Resampler resampler_;
    int remaining_ = 0;  // samples at 8000 Hz still to make
    std::array<std::int16_t, 1024> fifo_{};
    std::size_t fifoCount_ = 0;
};

}  // namespace voe
