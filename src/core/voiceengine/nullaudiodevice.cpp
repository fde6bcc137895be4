#include "voiceengine/nullaudiodevice.h"

#include <algorithm>

namespace voe {

NullAudioDevice::NullAudioDevice(IAudioClock& clock, int sampleRateHz)
    : ClockedAudioDevice(clock, "Null device"), rateHz_(sampleRateHz) {}

int NullAudioDevice::Init() {
    SetRates(rateHz_, rateHz_);
    return 0;
}

void NullAudioDevice::FillCapture(std::int16_t* samples, std::size_t count) {
    std::fill_n(samples, count, std::int16_t{0});
}

}  // namespace voe
