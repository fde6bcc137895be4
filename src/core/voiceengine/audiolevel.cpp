#include "voiceengine/audiolevel.h"

#include <array>
#include <cstdlib>

namespace voe {
namespace {
// Index: largest magnitude / 1000 (0..32).
constexpr std::array<unsigned, 33> kPermutation = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6,
                                                   6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8,
                                                   9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
}  // namespace

void AudioLevel::Update(const std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int magnitude = std::abs(static_cast<int>(samples[i]));
        if (magnitude > absMax_) {
            absMax_ = magnitude;
        }
    }
    if (++frames_ < 10) {
        return;
    }
    level_.store(kPermutation[static_cast<std::size_t>(absMax_ / 1000)], std::memory_order_relaxed);
    frames_ = 0;
    absMax_ >>= 2;  // decay: a peak fades over the next measurements
}

void AudioLevel::Clear() {
    absMax_ = 0;
    frames_ = 0;
    level_ = 0;
}

}  // namespace voe
