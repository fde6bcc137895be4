#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// The fixed RTP header (RFC 3550 section 5.1) as it comes off the wire, with where the payload
// lies. Parse checks everything a hostile packet could lie about: version 2, the CSRC list and
// the header extension inside the packet, padding that fits in the payload.
struct RtpHeader {
    static constexpr std::size_t kFixedSize = 12;

    bool marker = false;
    std::uint8_t payloadType = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint8_t csrcCount = 0;
    std::size_t headerLength = 0;   // fixed header, CSRCs and extension
    std::size_t payloadLength = 0;  // without the padding
    std::size_t paddingLength = 0;

    // False for a malformed packet; `out` is then unspecified.
    static bool Parse(const std::uint8_t* data, std::size_t len, RtpHeader& out);
    // Writes the 12-byte fixed header (no CSRCs, no extension).
    static void Write(std::uint8_t* out, bool marker, std::uint8_t payloadType,
                      std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc);
};

}  // namespace voe
