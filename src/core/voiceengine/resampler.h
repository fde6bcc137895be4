#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace voe {

// Mono sample-rate conversion on speexdsp's resampler. Made (and remade) on the engine thread;
// Process runs on one audio thread and never allocates. Equal rates pass samples through.
class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    Resampler(Resampler&& other) noexcept;
    Resampler& operator=(Resampler&& other) noexcept;

    // Quality 0..10 (speexdsp's; 3 is its VoIP setting). False when speexdsp refuses.
    bool Configure(int inRateHz, int outRateHz, int quality = 3);

    // Converts `count` samples; writes at most `capacity` and returns how many it wrote.
    std::size_t Process(const std::int16_t* in, std::size_t count, std::int16_t* out,
                        std::size_t capacity);
    // How many input samples the filter holds back (0 when passing through).
    std::size_t InputLatency() const;
    // Converts a whole signal: the output holds all of it, the filter's delay flushed out.
    static std::vector<std::int16_t> ConvertAll(const std::vector<std::int16_t>& in, int inRateHz,
                                                int outRateHz, int quality = 5);

private:
    SpeexResamplerState_* state_ = nullptr;
    int inRateHz_ = 0;
    int outRateHz_ = 0;
};

}  // namespace voe
