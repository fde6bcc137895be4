#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/amr/amrframe.h"

namespace voe {

class AmrVariant;

// The RTP payload format of AMR and AMR-WB (RFC 4867 section 4), single channel, without
// interleaving or CRC: a payload header with the codec mode request (CMR), a table of contents
// with one entry per frame, then the frames, either packed bit by bit (bandwidth-efficient) or
// each on octet boundaries (octet-aligned). Stateless; any thread.
class AmrPayload {
public:
    // CMR 15: no mode request.
    static constexpr int kNoModeRequest = 15;
    // The most frames a received payload may hold (320 ms); more is refused as hostile.
    static constexpr std::size_t kMaxFrames = 16;

    struct Unpacked {
        int cmr = kNoModeRequest;
        std::size_t count = 0;
        std::array<AmrFrame, kMaxFrames> frames{};
    };

    // Writes the payload of `count` frames into `out`; returns its length in octets, or 0 when
    // it does not fit into `maxBytes`.
    static std::size_t Pack(const AmrVariant& variant, bool octetAligned, int cmr,
                            const AmrFrame* frames, std::size_t count, std::uint8_t* out,
                            std::size_t maxBytes);

    // Reads a received payload. Every read is bounded by `length`: a payload whose table of
    // contents or frames run past its end, that announces more than kMaxFrames frames or a
    // reserved frame type is refused (false) and `result` is then unspecified.
    static bool Unpack(const AmrVariant& variant, bool octetAligned, const std::uint8_t* payload,
                       std::size_t length, Unpacked& result);
};

}  // namespace voe
