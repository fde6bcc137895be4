#include "platform/audio/linux/voiceenvironmentimpl.h"

#include "platform/audio/linux/mprispauser.h"
#include "platform/audio/linux/pulsesounddevices.h"

namespace wave {

VoiceEnvironmentImpl::VoiceEnvironmentImpl() : pauser_(std::make_unique<MprisPauser>()) {}

VoiceEnvironmentImpl::~VoiceEnvironmentImpl() = default;

// The input device plays no part in ducking. The output device is looked up so that a device
// that has gone is reported to the voice engine, as it is on every other audio call.
void VoiceEnvironmentImpl::SetSoundDevices(int, int outputDevice) {
    PulseGetAudioEndpoint(outputDevice, true);
}

std::unique_ptr<VoiceEnvironment> CreateVoiceEnvironment() {
    return std::make_unique<VoiceEnvironmentImpl>();
}

}  // namespace wave
