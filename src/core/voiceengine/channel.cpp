#include "voiceengine/channel.h"

#include <algorithm>

#include "voiceengine/fileplayer.h"

namespace voe {

Channel::Channel(int id, std::uint32_t ssrc, std::uint16_t firstSequence,
                 std::uint32_t firstTimestamp, int playoutRateHz)
    : id_(id), sender_(id, ssrc, firstSequence, firstTimestamp), receiver_(id) {
    receiver_.Configure(playoutRateHz);
}

Channel::~Channel() = default;

void Channel::StartFile(std::unique_ptr<FilePlayer> player) {
    {
        std::lock_guard lock(fileMutex_);
        std::swap(file_, player);
    }
    // The previous player, if any, is freed here outside the lock.
}

void Channel::StopFile() { StartFile(nullptr); }

bool Channel::FilePlaying() {
    std::lock_guard lock(fileMutex_);
    return file_ != nullptr && !file_->Finished();
}

void Channel::MixPlayout(std::int32_t* mix, std::size_t count, int rateHz) {
    count = std::min(count, own_.size());
    std::fill_n(own_.data(), count, 0);
    receiver_.MixPlayout(own_.data(), count, rateHz);
    {
        std::lock_guard lock(fileMutex_);
        if (file_ != nullptr) {
            file_->MixInto(own_.data(), count);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        levelFrame_[i] = static_cast<std::int16_t>(std::clamp(own_[i], -32768, 32767));
        mix[i] += own_[i];
    }
    level_.Update(levelFrame_.data(), count);
}

}  // namespace voe
