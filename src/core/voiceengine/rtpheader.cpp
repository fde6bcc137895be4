#include "voiceengine/rtpheader.h"

namespace voe {
namespace {

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Be16(p)) << 16 | Be16(p + 2);
}

}  // namespace

bool RtpHeader::Parse(const std::uint8_t* data, std::size_t len, RtpHeader& out) {
    if (data == nullptr || len < kFixedSize) {
        return false;
    }
    if ((data[0] >> 6) != 2) {
        return false;
    }
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    out.csrcCount = data[0] & 0x0F;
    out.marker = (data[1] & 0x80) != 0;
    out.payloadType = data[1] & 0x7F;
    out.sequence = Be16(data + 2);
    out.timestamp = Be32(data + 4);
    out.ssrc = Be32(data + 8);

    std::size_t header = kFixedSize + 4u * out.csrcCount;
    if (header > len) {
        return false;
    }
    if (extension) {
        if (header + 4 > len) {
            return false;
        }
        header += 4 + 4u * Be16(data + header + 2);  // RFC 3550 5.3.1: length in 32-bit words
        if (header > len) {
            return false;
        }
    }
    std::size_t pad = 0;
    if (padding) {
        pad = data[len - 1];
        if (pad == 0 || header + pad > len) {
            return false;  // RFC 3550 A.1: the padding count must fit in the payload
        }
    }
    out.headerLength = header;
    out.paddingLength = pad;
    out.payloadLength = len - header - pad;
    return true;
}

void RtpHeader::Write(std::uint8_t* out, bool marker, std::uint8_t payloadType,
                      std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc) {
    out[0] = 0x80;
    out[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
    out[2] = static_cast<std::uint8_t>(sequence >> 8);
    out[3] = static_cast<std::uint8_t>(sequence);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
    }
}

}  // namespace voe
