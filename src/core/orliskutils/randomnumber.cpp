#include "orliskutils/randomnumber.h"

#include <cstdint>
#include <stdexcept>

#include "orliskutils/securerandom.h"

namespace orlisk {

int GetRandomNumber(int n) {
    if (n < 0) throw std::invalid_argument("GetRandomNumber: negative upper bound");
    if (n == 0) return 0;
    // Draws at or above the largest multiple of the span below 2^32 are rejected, so that each
    // result stands for the same number of 32-bit values and the modulo adds no bias.
    constexpr std::uint64_t kRange = std::uint64_t{1} << 32;
    const std::uint64_t span = static_cast<std::uint64_t>(n) + 1;
    const std::uint64_t limit = kRange - kRange % span;
    std::uint32_t draw = 0;
    do {
        SecureRandomBytes(&draw, sizeof draw);
    } while (draw >= limit);
    return static_cast<int>(draw % span);
}

}  // namespace orlisk
