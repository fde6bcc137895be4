#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace voe {

// The speech level on the engine's 0..9 scale: the largest magnitude over ten 10 ms frames, mapped
// through a fixed table (level 2 and below is what the silent-microphone check calls silent).
// Update runs on one audio thread; Level may be read from any thread.
class AudioLevel {
public:
    void Update(const std::int16_t* samples, std::size_t count);
    unsigned Level() const { return level_.load(std::memory_order_relaxed); }
    void Clear();

private:
    int absMax_ = 0;
    int frames_ = 0;
    std::atomic<unsigned> level_{0};
};

}  // namespace voe
