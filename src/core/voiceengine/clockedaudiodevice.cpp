#include "voiceengine/clockedaudiodevice.h"

#include <algorithm>

namespace voe {

ClockedAudioDevice::ClockedAudioDevice(IAudioClock& clock, std::string name)
    : clock_(clock), name_(std::move(name)) {}

ClockedAudioDevice::~ClockedAudioDevice() {
    if (attached_) {
        clock_.Remove(*this);
    }
}

void ClockedAudioDevice::SetRates(int playoutRateHz, int recordingRateHz) {
    playoutRateHz_ = std::clamp(playoutRateHz, 8000, kMaxRateHz);
    recordingRateHz_ = std::clamp(recordingRateHz, 8000, kMaxRateHz);
}

int ClockedAudioDevice::RegisterAudioCallback(IAudioTransport* transport) {
    const bool wasAttached = attached_;
    if (wasAttached) {
        clock_.Remove(*this);  // on return no tick runs
        attached_ = false;
    }
    transport_ = transport;
    UpdateClock();
    return 0;
}

int ClockedAudioDevice::Terminate() {
    playing_ = false;
    recording_ = false;
    UpdateClock();
    return 0;
}

int ClockedAudioDevice::PlayoutDeviceName(int index, std::string& nameUtf8) {
    if (index != 0) {
        return -1;
    }
    nameUtf8 = name_;
    return 0;
}

int ClockedAudioDevice::RecordingDeviceName(int index, std::string& nameUtf8) {
    return PlayoutDeviceName(index, nameUtf8);
}

int ClockedAudioDevice::StartPlayout() {
    playing_ = true;
    UpdateClock();
    return 0;
}

int ClockedAudioDevice::StopPlayout() {
    playing_ = false;
    UpdateClock();
    return 0;
}

int ClockedAudioDevice::StartRecording() {
    recording_ = true;
    UpdateClock();
    return 0;
}

int ClockedAudioDevice::StopRecording() {
    recording_ = false;
    UpdateClock();
    return 0;
}

void ClockedAudioDevice::UpdateClock() {
    const bool wanted = (playing_ || recording_) && transport_ != nullptr;
    if (wanted && !attached_) {
        clock_.Add(*this);
        attached_ = true;
    } else if (!wanted && attached_) {
        clock_.Remove(*this);
        attached_ = false;
        OnStopped();
    }
}

void ClockedAudioDevice::OnTick() { OnTicks(1); }

void ClockedAudioDevice::OnTicks(int ticks) {
    IAudioTransport* transport = transport_;
    if (transport == nullptr) {
        return;
    }
    const auto frame = static_cast<std::size_t>(recordingRateHz_ / 100);
    for (int done = 0; recording_ && done < ticks;) {
        const int part = std::min(ticks - done, kMaxPeriodTicks);
        for (int i = 0; i < part; ++i) {
            FillCapture(capturePeriod_.data() + static_cast<std::size_t>(i) * frame, frame);
        }
        transport->RecordedData(capturePeriod_.data(), static_cast<std::size_t>(part) * frame,
                                recordingRateHz_);
        if (clock_.IsManual()) {
            transport->WaitCaptureProcessed();
        }
        done += part;
    }
    for (int i = 0; playing_ && i < ticks; ++i) {
        const auto count = static_cast<std::size_t>(playoutRateHz_ / 100);
        transport->NeedMorePlayData(playoutFrame_.data(), count, playoutRateHz_);
        ConsumePlayout(playoutFrame_.data(), count);
    }
}

}  // namespace voe
