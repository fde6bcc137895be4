#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/sound.h"
#include "platform/audio/waveformatex.h"

namespace wave {

// A RIFF/WAVE sound held whole in memory: the base format and every byte of the "data" chunk.
// Immutable once loaded, so a playback thread may read the samples while the owner holds it.
class SoundImpl final : public Sound {
public:
    // Largest "data" chunk loaded [bytes]: ten minutes of 48 kHz 32-bit stereo. Alert and ring
    // sounds are seconds long; the bound keeps a hostile or mistaken file from taking the
    // process's memory.
    static constexpr std::uint64_t kMaxDataSize = 48000ull * 8 * 600;

    // Reads `fileName`: the first RIFF chunk's "fmt " chunk (at most its first 18 bytes) and the
    // first "data" chunk after it. Throws WaveException naming the failed step and the file.
    static std::shared_ptr<SoundImpl> Load(const std::wstring& fileName);

    const WaveFormatEx& Format() const { return format_; }
    const std::vector<std::byte>& Samples() const { return samples_; }

private:
    SoundImpl() = default;

    WaveFormatEx format_;
    std::vector<std::byte> samples_;
};

}  // namespace wave
