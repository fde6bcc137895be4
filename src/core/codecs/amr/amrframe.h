#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace voe {

// One AMR or AMR-WB frame between the coder library (storage format, RFC 4867 section 5) and
// the RTP payload format: its speech or SID bits, most significant bit of the first octet
// first, the last octet filled up with zero bits. A value type.
struct AmrFrame {
    static constexpr int kNoModeIndication = 255;

    std::array<std::uint8_t, 64> bits{};
    std::size_t octets = 0;
    int frameType = 15;  // FT of RFC 4867 4.3.2; 15 is "no data"
    int modeIndication = kNoModeIndication;
    bool quality = true;  // Q: the frame is not damaged
    bool sti = false;     // SID frames: update (1) or first (0)
};

}  // namespace voe
