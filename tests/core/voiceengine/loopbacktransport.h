#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "voiceengine/iaudioclock.h"
#include "voiceengine/itransport.h"

namespace voe {
class VoENetwork;
}

namespace voetest {

// What the loopback transport does to packets on their way.
struct NetworkImpairments {
    double loss = 0.0;     // share of packets dropped
    double reorder = 0.0;  // share of packets held back one extra packet time
    int delayTicks = 2;    // base one-way delay [10 ms]
    int jitterTicks = 0;   // plus a uniform 0..jitterTicks
    unsigned seed = 1;
};
// The test's network between two engines in one process: what engine A's channel sends is
// handed to engine B's channel a few clock ticks later, on the thread that advances the clock
// (the "transport's thread"), with loss, reordering and jitter injected on demand. Register it
// on the clock before the receiving device so that packets due at a tick arrive before the
// playout of that tick.
class LoopbackTransport final : public voe::ITransport, public voe::IClockListener {
public:
    using Impairments = NetworkImpairments;

    LoopbackTransport(voe::VoENetwork& to, int toChannel, Impairments impairments = {});

    int SendPacket(int channel, const void* data, std::size_t len) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t len) override;
    void OnTick() override;

    // Every RTP packet as sent (before impairments), for inspection.
    std::vector<std::vector<std::uint8_t>> SentPackets();
    std::size_t Delivered() const { return delivered_; }
    // Every RTCP packet as sent.
    std::vector<std::vector<std::uint8_t>> SentRtcpPackets();

private:
    struct Pending {
        std::uint64_t dueTick;
        std::uint64_t order;
        bool rtcp;
        std::vector<std::uint8_t> bytes;
    };

    voe::VoENetwork& to_;
    const int toChannel_;
    const Impairments impairments_;
    std::mutex mutex_;
    std::mt19937 random_;
    std::uint64_t tick_ = 0;
    std::uint64_t order_ = 0;
    std::deque<Pending> pending_;
    std::vector<std::vector<std::uint8_t>> sent_;
    std::vector<std::vector<std::uint8_t>> sentRtcp_;
    std::size_t delivered_ = 0;
};

}  // namespace voetest
