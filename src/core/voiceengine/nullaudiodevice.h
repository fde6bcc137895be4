#pragma once

#include "voiceengine/clockedaudiodevice.h"

namespace voe {

// A device with no sound: it captures silence and discards what it plays, on its clock. The
// engine opens one when asked for the null layer; tests use it where audio content is beside the
// point. Owned by whoever passed it to VoEBase::Init (or by the engine).
class NullAudioDevice final : public ClockedAudioDevice {
public:
    NullAudioDevice(IAudioClock& clock, int sampleRateHz = 16000);

    int Init() override;

private:
    void FillCapture(std::int16_t* samples, std::size_t count) override;
    void ConsumePlayout(const std::int16_t*, std::size_t) override {}

    int rateHz_;
};

}  // namespace voe
