#include "voiceengine/receivestatistics.h"

#include <cstdlib>

namespace voe {
namespace {
constexpr std::uint32_t kRtpSeqMod = 1u << 16;
constexpr int kMaxDropout = 3000;
constexpr int kMaxMisorder = 100;
}  // namespace

void ReceiveStatistics::Init(std::uint16_t sequence) {
    baseSeq_ = sequence;
    maxSeq_ = sequence;
    badSeq_ = kRtpSeqMod + 1;
    cycles_ = 0;
    received_ = 0;
    bytes_ = 0;
    apiPrior_ = {};
    reportPrior_ = {};
    haveTransit_ = false;
    jitter_ = 0;
}

void ReceiveStatistics::OnPacket(std::uint32_t ssrc, std::uint16_t sequence,
                                 std::uint32_t timestamp, std::uint32_t arrivalRtpUnits,
                                 std::size_t bytes) {
    if (received_ == 0 || ssrc != ssrc_) {
        ssrc_ = ssrc;
        Init(sequence);
    } else {
        // RFC 3550 A.1 update_seq, without the probation of new sources.
        const auto delta = static_cast<std::uint16_t>(sequence - maxSeq_);
        if (delta < kMaxDropout) {
            if (sequence < maxSeq_) {
                cycles_ += kRtpSeqMod;
            }
            maxSeq_ = sequence;
        } else if (delta <= kRtpSeqMod - kMaxMisorder) {
            if (sequence == badSeq_) {
                Init(sequence);  // two in a row: the source restarted
            } else {
                badSeq_ = (sequence + 1u) & (kRtpSeqMod - 1);
                return;
            }
        }
        // else: duplicate or reordered packet
    }
    ++received_;
    bytes_ += bytes;
    // RFC 3550 A.8.
    const std::int64_t transit =
        static_cast<std::int64_t>(arrivalRtpUnits) - static_cast<std::int64_t>(timestamp);
    if (haveTransit_) {
        std::int64_t d = transit - lastTransit_;
        // Both counters wrap at 2^32: take the difference modulo 2^32 as a signed value.
        d = static_cast<std::int32_t>(static_cast<std::uint32_t>(d));
        jitter_ += (static_cast<double>(std::llabs(d)) - jitter_) / 16.0;
    }
    lastTransit_ = transit;
    haveTransit_ = true;
}

void ReceiveStatistics::Fill(CallStatistics& stats, Prior& prior) {
    const std::uint32_t extendedMax = cycles_ + maxSeq_;
    const std::uint32_t expected = received_ == 0 ? 0 : extendedMax - baseSeq_ + 1;
    const std::int64_t lost = static_cast<std::int64_t>(expected) - received_;
    const std::uint32_t expectedInterval = expected - prior.expected;
    const std::uint32_t receivedInterval = received_ - prior.received;
    prior.expected = expected;
    prior.received = received_;
    const std::int64_t lostInterval =
        static_cast<std::int64_t>(expectedInterval) - static_cast<std::int64_t>(receivedInterval);
    stats.fractionLost = (expectedInterval == 0 || lostInterval <= 0)
                             ? 0
                             : static_cast<std::uint16_t>((lostInterval << 8) / expectedInterval);
    stats.cumulativeLost = lost > 0 ? static_cast<std::uint32_t>(lost) : 0;
    stats.extendedMax = extendedMax;
    stats.jitterSamples = static_cast<std::uint32_t>(jitter_);
    stats.packetsReceived = static_cast<int>(received_);
    stats.bytesReceived = bytes_;
}

}  // namespace voe
