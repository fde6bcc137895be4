#include "voiceengine/comfortnoise.h"

#include <algorithm>
#include <cmath>

namespace voe {

std::uint8_t comfortnoise::LevelDbov(const std::int16_t* samples, std::size_t count) {
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    const double rms = count > 0 ? std::sqrt(energy / count) : 0.0;
    if (rms < 1.0) {
        return 127;
    }
    const double dbov = -20.0 * std::log10(rms / 32767.0);
    return static_cast<std::uint8_t>(std::clamp(std::lround(dbov), 0L, 127L));
}

void ComfortNoiseGenerator::SetLevel(std::uint8_t levelDbov) {
    const double rms = 32767.0 * std::pow(10.0, -std::min<int>(levelDbov, 127) / 20.0);
    amplitude_ = rms * std::sqrt(3.0);  // uniform noise on [-a, a] has RMS a/sqrt(3)
}

void ComfortNoiseGenerator::Generate(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const double unit = static_cast<double>(state_) / 2147483648.0 - 1.0;
        out[i] = static_cast<std::int16_t>(std::clamp(unit * amplitude_, -32768.0, 32767.0));
    }
}

}  // namespace voe
