#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace amrtest {

// `samples` of a sine at `frequencyHz` with peak `amplitude`, sampled at `rateHz`.
inline std::vector<std::int16_t> Tone(int rateHz, double frequencyHz, std::size_t samples,
                                      double amplitude) {
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] =
            static_cast<std::int16_t>(amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz *
                                                           static_cast<double>(i) / rateHz));
    }
    return out;
}

// The power of one frequency in `signal` (Goertzel), normalised by the length: (A / 2)^2 for a
// sine of peak A over the whole signal.
inline double PowerAt(const std::vector<std::int16_t>& signal, int rateHz, double frequencyHz) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequencyHz / rateHz);
    double s1 = 0;
    double s2 = 0;
    for (std::int16_t x : signal) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / static_cast<double>(signal.size() * signal.size());
}

}  // namespace amrtest
