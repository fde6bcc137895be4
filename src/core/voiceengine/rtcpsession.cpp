#include "voiceengine/rtcpsession.h"

namespace voe {

namespace {
constexpr int kIntervalFrames = 500;  // 5 s, the minimum interval of RFC 3550 6.2
}

RtcpSession::RtcpSession(std::uint32_t seed) : random_(seed) { framesLeft_ = NextInterval() / 2; }

int RtcpSession::NextInterval() {
    std::uniform_int_distribution<int> spread(kIntervalFrames / 2, kIntervalFrames * 3 / 2);
    return spread(random_);
}

bool RtcpSession::FrameDue(int frames) {
    framesLeft_ -= frames;
    if (framesLeft_ > 0) {
        return false;
    }
    framesLeft_ = NextInterval();
    return true;
}

void RtcpSession::FillTiming(rtcp::ReportBlock& block, std::uint32_t now) const {
    std::lock_guard lock(mutex_);
    block.lastSr = haveSr_ ? lastSr_ : 0;
    block.delaySinceLastSr = haveSr_ ? now - lastSrArrival_ : 0;
}

void RtcpSession::OnReport(const rtcp::Report& report, std::uint32_t localSsrc, std::uint32_t now) {
    std::lock_guard lock(mutex_);
    haveReport_ = true;
    if (report.hasSenderInfo) {
        haveSr_ = true;
        lastSr_ = rtcp::NtpMiddle(report.sender.ntpHigh, report.sender.ntpLow);
        lastSrArrival_ = now;
        remote_.ntpHigh = report.sender.ntpHigh;
        remote_.ntpLow = report.sender.ntpLow;
        remote_.rtpTimestamp = report.sender.rtpTimestamp;
    }
    for (std::size_t i = 0; i < report.blockCount; ++i) {
        const rtcp::ReportBlock& block = report.blocks[i];
        if (block.ssrc != localSsrc) {
            continue;
        }
        remote_.jitter = block.jitter;
        remote_.fractionLost = block.fractionLost;
        // No SR of ours reached the peer yet when LSR is 0.
        if (block.lastSr != 0) {
            const std::uint32_t rtt = now - block.lastSr - block.delaySinceLastSr;
            // A negative result (clock steps, a forged block) wraps to a huge value: ignore it.
            if (rtt < 0x80000000u) {
                rttMs_ = static_cast<std::int64_t>(rtt) * 1000 / 65536;
            }
        }
    }
}

bool RtcpSession::Remote(RemoteRtcp& remote) const {
    std::lock_guard lock(mutex_);
    remote = remote_;
    return haveReport_;
}

std::int64_t RtcpSession::RttMs() const {
    std::lock_guard lock(mutex_);
    return rttMs_;
}

}  // namespace voe
