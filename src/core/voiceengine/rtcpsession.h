#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "voiceengine/rtcppacket.h"

namespace voe {

// What the peer last reported (VoERTP_RTCP::GetRemoteRTCPData): its SR's time stamps and its
// reception report about our stream.
struct RemoteRtcp {
    std::uint32_t ntpHigh = 0;
    std::uint32_t ntpLow = 0;
    std::uint32_t rtpTimestamp = 0;
    std::uint32_t jitter = 0;
    std::uint16_t fractionLost = 0;
};

// A channel's RTCP timing and the peer's reports (RFC 3550 6.3, 6.4). The schedule runs on the
// send worker, one step per 10 ms frame; reports arrive on the transport's thread; the engine
// thread reads the results.
class RtcpSession {
public:
    explicit RtcpSession(std::uint32_t seed);

    // ---- send worker ----
    // True when a report is due after `frames` more 10 ms frames. Reports go every 5 s on
    // average, randomised by 0.5..1.5 so that peers do not synchronise, the first after half an
    // interval (6.2, 6.3.1).
    bool FrameDue(int frames = 1);
    // LSR and DLSR of our block about the peer, at NTP middle time `now`.
    void FillTiming(rtcp::ReportBlock& block, std::uint32_t now) const;

    // ---- transport thread ----
    // A report of the peer (`report.ssrc`) arrived at NTP middle time `now`; its block about
    // `localSsrc`, if any, gives the round-trip time (6.4.1: A - LSR - DLSR).
    void OnReport(const rtcp::Report& report, std::uint32_t localSsrc, std::uint32_t now);

    // ---- engine thread ----
    bool Remote(RemoteRtcp& remote) const;
    // The last round-trip time in ms, or -1 before one was measured.
    std::int64_t RttMs() const;

private:
    int NextInterval();

    std::mt19937 random_;
    int framesLeft_;

    mutable std::mutex mutex_;
    bool haveReport_ = false;
    RemoteRtcp remote_;
    bool haveSr_ = false;
    std::uint32_t lastSr_ = 0;         // middle bits of the peer's last SR
    std::uint32_t lastSrArrival_ = 0;  // when it arrived, NTP middle time
    std::int64_t rttMs_ = -1;
};

}  // namespace voe
