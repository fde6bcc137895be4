#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace voe {

// A sound file playing into a channel's playout (ringback, alert sounds). Load reads, mixes down
// and resamples the whole file on the engine thread, so that MixInto on the playout thread only
// copies. One player belongs to one channel.
class FilePlayer {
public:
    // Nothing (and `error` says why) when the file cannot be used.
    static std::unique_ptr<FilePlayer> Load(const std::filesystem::path& path, int outputRateHz,
                                            bool loop, float volumeScaling, int startPointMs,
                                            int stopPointMs, std::string& error);

    // Adds the next `count` samples into `mix` (saturated by the caller); after the end of a
    // file that does not loop it adds nothing and Finished() turns true.
    void MixInto(std::int32_t* mix, std::size_t count);
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

private:
    FilePlayer() = default;

    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    bool loop_ = false;
    float scale_ = 1.0f;
    std::atomic<bool> finished_{false};
};

}  // namespace voe
