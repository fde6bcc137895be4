#include "voiceengine/rtcppacket.h"

#include <algorithm>
#include <chrono>

namespace voe::rtcp {

namespace {

constexpr std::uint8_t kSr = 200;
constexpr std::uint8_t kRr = 201;
constexpr std::uint8_t kSdes = 202;
constexpr std::uint8_t kCname = 1;
// Seconds from 1900 (NTP's era) to 1970 (the system clock's).
constexpr std::uint64_t kNtpToUnix = 2208988800ull;

void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The common header: version 2, no padding, `count`, type, length in 32-bit words minus one.
void PutHeader(std::uint8_t* p, std::uint8_t count, std::uint8_t type, std::size_t bytes) {
    p[0] = static_cast<std::uint8_t>(0x80 | count);
    p[1] = type;
    const auto words = static_cast<std::uint16_t>(bytes / 4 - 1);
    p[2] = static_cast<std::uint8_t>(words >> 8);
    p[3] = static_cast<std::uint8_t>(words);
}

void PutBlock(std::uint8_t* p, const ReportBlock& block) {
    Put32(p, block.ssrc);
    // Cumulative loss is a 24-bit signed value, clamped (RFC 3550 6.4.1).
    const std::int32_t lost = std::max(-0x800000, std::min(block.cumulativeLost, 0x7FFFFF));
    Put32(p + 4, (std::uint32_t{block.fractionLost} << 24) |
                     (static_cast<std::uint32_t>(lost) & 0xFFFFFFu));
    Put32(p + 8, block.extendedMax);
    Put32(p + 12, block.jitter);
    Put32(p + 16, block.lastSr);
    Put32(p + 20, block.delaySinceLastSr);
}

ReportBlock GetBlock(const std::uint8_t* p) {
    ReportBlock block;
    block.ssrc = Get32(p);
    block.fractionLost = p[4];
    std::uint32_t lost = Get32(p + 4) & 0xFFFFFFu;
    if (lost & 0x800000u) lost |= 0xFF000000u;  // sign-extend the 24 bits
    block.cumulativeLost = static_cast<std::int32_t>(lost);
    block.extendedMax = Get32(p + 8);
    block.jitter = Get32(p + 12);
    block.lastSr = Get32(p + 16);
    block.delaySinceLastSr = Get32(p + 20);
    return block;
}

}  // namespace

std::size_t WriteCompound(std::uint8_t* out, std::size_t capacity, std::uint32_t ssrc,
                          const SenderInfo* sender, const ReportBlock* block,
                          std::string_view cname) {
    if (cname.size() > kMaxCname) {
        return 0;
    }
    const std::size_t report = 8 + (sender ? 20 : 0) + (block ? 24 : 0);
    // SDES: header, SSRC, CNAME item (type, length, text), end item, padded to 32 bits.
    const std::size_t sdes = (8 + 2 + cname.size() + 1 + 3) / 4 * 4;
    if (report + sdes > capacity) {
        return 0;
    }
    PutHeader(out, block ? 1 : 0, sender ? kSr : kRr, report);
    Put32(out + 4, ssrc);
    std::uint8_t* p = out + 8;
    if (sender) {
        Put32(p, sender->ntpHigh);
        Put32(p + 4, sender->ntpLow);
        Put32(p + 8, sender->rtpTimestamp);
        Put32(p + 12, sender->packets);
        Put32(p + 16, sender->octets);
        p += 20;
    }
    if (block) {
        PutBlock(p, *block);
        p += 24;
    }
    PutHeader(p, 1, kSdes, sdes);
    Put32(p + 4, ssrc);
    p[8] = kCname;
    p[9] = static_cast<std::uint8_t>(cname.size());
    std::copy(cname.begin(), cname.end(), p + 10);
    // The end item and the padding are zero octets.
    std::fill(p + 10 + cname.size(), p + sdes, std::uint8_t{0});
    return report + sdes;
}

bool ReadCompound(const std::uint8_t* data, std::size_t length, Report& report) {
    if (data == nullptr || length < 8 || length % 4 != 0) {
        return false;
    }
    // RFC 3550 A.2: the first packet is an SR or RR, without padding.
    if ((data[0] & 0xE0) != 0x80 || (data[1] != kSr && data[1] != kRr)) {
        return false;
    }
    bool found = false;
    for (std::size_t offset = 0; offset < length;) {
        const std::uint8_t* p = data + offset;
        if (length - offset < 4 || (p[0] >> 6) != 2) {
            return false;
        }
        const std::size_t bytes = (std::size_t{p[2]} << 8 | p[3]) * 4 + 4;
        if (bytes > length - offset) {
            return false;
        }
        const std::size_t count = p[0] & 0x1F;
        if (!found && (p[1] == kSr || p[1] == kRr)) {
            const std::size_t info = p[1] == kSr ? 20 : 0;
            if (bytes < 8 + info + count * 24) {
                return false;
            }
            report.ssrc = Get32(p + 4);
            report.hasSenderInfo = p[1] == kSr;
            if (report.hasSenderInfo) {
                report.sender = {Get32(p + 8), Get32(p + 12), Get32(p + 16), Get32(p + 20),
                                 Get32(p + 24)};
            }
            report.blockCount = count;
            for (std::size_t i = 0; i < count; ++i) {
                report.blocks[i] = GetBlock(p + 8 + info + i * 24);
            }
            found = true;
        }
        offset += bytes;
    }
    return found;
}

void NtpNow(std::uint32_t& high, std::uint32_t& low) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    const auto seconds = static_cast<std::uint64_t>(us / 1000000);
    const auto micros = static_cast<std::uint64_t>(us % 1000000);
    high = static_cast<std::uint32_t>(seconds + kNtpToUnix);
    low = static_cast<std::uint32_t>((micros << 32) / 1000000);
}

}  // namespace voe::rtcp
