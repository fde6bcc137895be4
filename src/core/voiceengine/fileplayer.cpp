#include "voiceengine/fileplayer.h"

#include <algorithm>

#include "voiceengine/resampler.h"
#include "voiceengine/wavfile.h"

namespace voe {

std::unique_ptr<FilePlayer> FilePlayer::Load(const std::filesystem::path& path, int outputRateHz,
                                             bool loop, float volumeScaling, int startPointMs,
                                             int stopPointMs, std::string& error) {
    auto audio = ReadWavFile(path, error);
    if (!audio) {
        return nullptr;
    }
    const auto msToSample = [&](int ms) {
        return static_cast<std::size_t>(static_cast<std::int64_t>(ms) * audio->sampleRateHz / 1000);
    };
    std::size_t begin = std::min(msToSample(std::max(startPointMs, 0)), audio->samples.size());
    std::size_t end = stopPointMs > 0 ? std::min(msToSample(stopPointMs), audio->samples.size())
                                      : audio->samples.size();
    if (end <= begin) {
        error = "nothing to play between the start and stop points";
        return nullptr;
    }
    std::unique_ptr<FilePlayer> player(new FilePlayer);
    player->samples_ = Resampler::ConvertAll(
        std::vector<std::int16_t>(audio->samples.begin() + static_cast<std::ptrdiff_t>(begin),
                                  audio->samples.begin() + static_cast<std::ptrdiff_t>(end)),
        audio->sampleRateHz, outputRateHz);
    if (player->samples_.empty()) {
        error = "file too short";
        return nullptr;
    }
    player->loop_ = loop;
    player->scale_ = std::clamp(volumeScaling, 0.0f, 2.0f);
    return player;
}

void FilePlayer::MixInto(std::int32_t* mix, std::size_t count) {
    std::size_t done = 0;
    while (done < count && !finished_.load(std::memory_order_relaxed)) {
        if (position_ >= samples_.size()) {
            if (!loop_) {
                finished_.store(true, std::memory_order_release);
                return;
            }
            position_ = 0;
        }
        const std::size_t n = std::min(count - done, samples_.size() - position_);
        for (std::size_t i = 0; i < n; ++i) {
            mix[done + i] += static_cast<std::int32_t>(samples_[position_ + i] * scale_);
        }
        position_ += n;
        done += n;
    }
}

}  // namespace voe
