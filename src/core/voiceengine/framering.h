#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace voe {

// A lock-free single-producer single-consumer ring of 10 ms mono frames (up to 48 kHz): the
// device thread pushes captured frames, the send worker pops them. No allocation after
// construction; a full ring drops the newest frame.
class FrameRing {
public:
    static constexpr std::size_t kCapacity = 32;  // a power of two
    static constexpr std::size_t kMaxSamples = 480;

    struct Frame {
        std::array<std::int16_t, kMaxSamples> samples;
        std::size_t count;
        int sampleRateHz;
    };

    // Producer side. False when the ring is full.
    bool Push(const std::int16_t* samples, std::size_t count, int sampleRateHz) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == kCapacity || count > kMaxSamples) {
            return false;
        }
        Frame& f = frames_[head & (kCapacity - 1)];
        for (std::size_t i = 0; i < count; ++i) {
            f.samples[i] = samples[i];
        }
        f.count = count;
        f.sampleRateHz = sampleRateHz;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest frame, or null; Pop releases it.
    const Frame* Front() const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &frames_[tail & (kCapacity - 1)];
    }
    void Pop() {
        tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    std::array<Frame, kCapacity> frames_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace voe
