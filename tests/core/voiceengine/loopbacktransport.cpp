#include "loopbacktransport.h"

#include <algorithm>

#include "voiceengine/voenetwork.h"

namespace voetest {

LoopbackTransport::LoopbackTransport(voe::VoENetwork& to, int toChannel, Impairments impairments)
    : to_(to), toChannel_(toChannel), impairments_(impairments), random_(impairments.seed) {}

int LoopbackTransport::SendPacket(int, const void* data, std::size_t len) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::lock_guard lock(mutex_);
    sent_.emplace_back(bytes, bytes + len);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (unit(random_) < impairments_.loss) {
        return static_cast<int>(len);
    }
    std::uint64_t due = tick_ + static_cast<std::uint64_t>(impairments_.delayTicks);
    if (impairments_.jitterTicks > 0) {
        due += std::uniform_int_distribution<int>(0, impairments_.jitterTicks)(random_);
    }
    if (unit(random_) < impairments_.reorder) {
        due += 3;  // arrives after the packet that follows it
    }
    pending_.push_back({due, order_++, false, {bytes, bytes + len}});
    return static_cast<int>(len);
}

int LoopbackTransport::SendRTCPPacket(int, const void* data, std::size_t len) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::lock_guard lock(mutex_);
    sentRtcp_.emplace_back(bytes, bytes + len);
    pending_.push_back({tick_ + 1, order_++, true, {bytes, bytes + len}});
    return static_cast<int>(len);
}

void LoopbackTransport::OnTick() {
    std::vector<Pending> due;
    {
        std::lock_guard lock(mutex_);
        ++tick_;
        auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                           [&](const Pending& p) { return p.dueTick > tick_; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
        pending_.erase(split, pending_.end());
    }
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
        return a.dueTick != b.dueTick ? a.dueTick < b.dueTick : a.order < b.order;
    });
    for (const auto& p : due) {
        if (p.rtcp) {
            to_.ReceivedRTCPPacket(toChannel_, p.bytes.data(), p.bytes.size());
        } else {
            to_.ReceivedRTPPacket(toChannel_, p.bytes.data(), p.bytes.size());
        }
        ++delivered_;
    }
}

std::vector<std::vector<std::uint8_t>> LoopbackTransport::SentPackets() {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<std::vector<std::uint8_t>> LoopbackTransport::SentRtcpPackets() {
    std::lock_guard lock(mutex_);
    return sentRtcp_;
}

}  // namespace voetest
