#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// RFC 3389 comfort noise without spectral detail: the SID payload's first byte is the noise
// level in -dBov (0..127). The level is measured here for sending and turned back into white
// noise for playout. Allocation-free.
namespace comfortnoise {
std::uint8_t LevelDbov(const std::int16_t* samples, std::size_t count);
}

class ComfortNoiseGenerator {
public:
    void SetLevel(std::uint8_t levelDbov);
    void Generate(std::int16_t* out, std::size_t count);

private:
    double amplitude_ = 0.0;
    std::uint32_t state_ = 0x12345678u;
};

}  // namespace voe
