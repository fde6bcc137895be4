#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace voe {

// RTCP sender and receiver reports (RFC 3550 section 6.4) with the SDES CNAME that every
// compound packet carries (6.1), written and read without allocation.
namespace rtcp {

// The sender information of an SR.
struct SenderInfo {
    std::uint32_t ntpHigh = 0;
    std::uint32_t ntpLow = 0;
    std::uint32_t rtpTimestamp = 0;
    std::uint32_t packets = 0;
    std::uint32_t octets = 0;
};

// One reception report block: what the reporter measured of source `ssrc`.
struct ReportBlock {
    std::uint32_t ssrc = 0;
    std::uint8_t fractionLost = 0;    // of 256
    std::int32_t cumulativeLost = 0;  // 24-bit signed on the wire
    std::uint32_t extendedMax = 0;
    std::uint32_t jitter = 0;
    std::uint32_t lastSr = 0;            // middle 32 bits of the NTP time of the last SR received
    std::uint32_t delaySinceLastSr = 0;  // in 1/65536 s
};

// An SR or RR of a compound packet, as read.
struct Report {
    std::uint32_t ssrc = 0;
    bool hasSenderInfo = false;
    SenderInfo sender;
    std::size_t blockCount = 0;
    std::array<ReportBlock, 31> blocks{};
};

constexpr std::size_t kMaxCname = 255;

// A compound packet: an SR when `sender` is given, else an RR, with `block` when given, then an
// SDES packet with the CNAME. Returns its length, or 0 when `capacity` is too small.
std::size_t WriteCompound(std::uint8_t* out, std::size_t capacity, std::uint32_t ssrc,
                          const SenderInfo* sender, const ReportBlock* block,
                          std::string_view cname);

// Validates a compound packet (RFC 3550 A.2: version 2, the first an SR or RR without padding,
// lengths that add up) and reads its first SR or RR into `report`. False for anything else.
bool ReadCompound(const std::uint8_t* data, std::size_t length, Report& report);

// The 64-bit NTP time (seconds since 1900 and fraction) of now, and its middle 32 bits.
void NtpNow(std::uint32_t& high, std::uint32_t& low);
inline std::uint32_t NtpMiddle(std::uint32_t high, std::uint32_t low) {
    return (high << 16) | (low >> 16);
}

}  // namespace rtcp
}  // namespace voe
