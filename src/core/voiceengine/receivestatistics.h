#pragma once

#include <cstdint>

#include "voiceengine/commontypes.h"

namespace voe {

// What a receiver measures of one RTP source (RFC 3550 appendix A.1, A.3 and A.8): extended
// highest sequence number, packets expected and lost, interarrival jitter. Updated under the
// channel's receive lock; RTCP reports read it the same way.
class ReceiveStatistics {
public:
    // `arrivalRtpUnits` is the arrival time in the stream's RTP clock. A packet from a new SSRC
    // starts the statistics afresh.
    void OnPacket(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp,
                  std::uint32_t arrivalRtpUnits, std::size_t bytes);
    std::uint32_t Ssrc() const { return ssrc_; }

    // The figures, fraction lost measured since the previous call (RFC 3550 A.3). The API's
    // readings and our reports each measure their own intervals.
    void Fill(CallStatistics& stats) { Fill(stats, apiPrior_); }
    void FillReport(CallStatistics& stats) { Fill(stats, reportPrior_); }

private:
    struct Prior {
        std::uint32_t expected = 0;
        std::uint32_t received = 0;
    };

    void Init(std::uint16_t sequence);
    void Fill(CallStatistics& stats, Prior& prior);

    std::uint32_t ssrc_ = 0;
    std::uint16_t maxSeq_ = 0;
    std::uint32_t cycles_ = 0;
    std::uint32_t baseSeq_ = 0;
    std::uint32_t badSeq_ = 0;
    std::uint32_t received_ = 0;
    std::uint64_t bytes_ = 0;
    Prior apiPrior_;
    Prior reportPrior_;
    std::int64_t lastTransit_ = 0;
    bool haveTransit_ = false;
    double jitter_ = 0;  // RTP units, Q0 of A.8's estimator
};

}  // namespace voe
