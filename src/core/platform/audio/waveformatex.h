#pragma once

#include <cstdint>

namespace wave {

// The 18-byte base of a sound's format as the "fmt " chunk of a RIFF/WAVE file stores it
// (little-endian on disk). Format extension bytes beyond it are not kept.
struct WaveFormatEx {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;

    static constexpr std::uint32_t kStoredSize = 18;
    static constexpr std::uint16_t kPcm = 1;
    static constexpr std::uint16_t kIeeeFloat = 3;
    static constexpr std::uint16_t kALaw = 6;
    static constexpr std::uint16_t kMuLaw = 7;
};

}  // namespace wave
