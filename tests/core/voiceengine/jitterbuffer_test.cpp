// The jitter buffer on its own, paced as a channel paces it: a packet of 20 ms arrives every two
// 10 ms ticks, one is taken whenever the audio taken before has been played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "voiceengine/jitterbuffer.h"

namespace voetest {
namespace {

constexpr std::uint32_t kStep = 480;  // 10 ms at 48 kHz
constexpr std::uint32_t kSpan = 2 * kStep;

// A sender whose packets stop for a while now and then (a stalled network, or a receive thread
// that did not run): its timestamps go on where they stopped, so everything after a stall comes
// later than the playout that went on meanwhile. It starts with two seconds without a stall.
class StallingStream {
public:
    StallingStream() {
        buffer_.Reset(kStep);
        Run(200, 0);
    }

    // Runs `ticks` of 10 ms, sending nothing for the first `stallTicks`; returns one character
    // per fetch: '#' a packet, '.' audio to conceal.
    std::string Run(int ticks, int stallTicks) {
        std::string played;
        for (int tick = 0; tick < ticks; ++tick, ++clock_) {
            if (tick >= stallTicks && clock_ % 2 == 0) {
                const std::uint8_t payload[3] = {1, 2, 3};
                refused_ +=
                    buffer_.Put(payload, sizeof payload, timestamp_, kSpan, sequence_++, 0) ? 0 : 1;
                timestamp_ += kSpan;
            }
            const bool fetch = unplayed_ == 0;
            if (fetch) {
                voe::JitterBuffer::Packet packet;
                if (buffer_.Get(kStep, packet) == voe::JitterBuffer::Result::kPacket) {
                    played += '#';
                    buffer_.Release(packet);
                } else {
                    played += '.';
                }
                unplayed_ = packet.span == 0 ? kStep : packet.span;
            }
            unplayed_ -= kStep;
            buffer_.Tick(fetch, unplayed_);
        }
        return played;
    }

    // Packets the buffer had no room for.
    int Refused() const { return refused_; }

private:
    voe::JitterBuffer buffer_;
    int refused_ = 0;
    std::uint64_t clock_ = 0;
    std::uint32_t timestamp_ = 3'000'000'000u;
    std::uint16_t sequence_ = 1;
    std::uint32_t unplayed_ = 0;
};

struct StallCase {
    const char* name;
    int stallTicks;
};

const StallCase kStalls[] = {
    {"a 60 ms stall", 6},
    {"a 150 ms stall", 15},
    {"a 300 ms stall", 30},
};

// The longest run of fetches concealed.
std::size_t LongestGap(const std::string& played) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char fetch : played) {
        run = fetch == '.' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(JitterBuffer, PacketsTooLateToPlayLeaveTheStreamPlaying) {
    for (const auto& c : kStalls) {
        StallingStream stream;
        for (int stall = 0; stall < 2 * static_cast<int>(voe::JitterBuffer::kSlots); ++stall) {
            stream.Run(150, c.stallTicks);
        }
        // Every stall is long over: the last second plays from packets only.
        stream.Run(300, 0);
        EXPECT_EQ(stream.Run(100, 0), std::string(50, '#')) << c.name;
        EXPECT_EQ(stream.Refused(), 0) << c.name;
    }
}

// The stream comes back with the stall's delay behind the audio concealed meanwhile: the gap heard
// is the stall (each 10 ms of it one fetch), plus the packet under way, and no more.
TEST(JitterBuffer, AStreamBackFromAStallPlaysAtOnce) {
    for (const auto& c : kStalls) {
        StallingStream stream;
        for (int stall = 0; stall < 3; ++stall) {
            const std::string played = stream.Run(150, c.stallTicks);
            EXPECT_LE(LongestGap(played), static_cast<std::size_t>(c.stallTicks + 2))
                << c.name << ": " << played;
        }
    }
}

}  // namespace
}  // namespace voetest
