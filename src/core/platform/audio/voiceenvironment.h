#pragma once

#include <memory>

namespace wave {

// Keeps the program's call audio from disturbing, and being disturbed by, other programs' media:
// when created it asks the desktop's media players to pause; our own streams never make the
// sound server cork or duck other programs' sound. Created by the voice engine with itself and
// used on the engine's thread.
class VoiceEnvironment {
public:
    virtual ~VoiceEnvironment() = default;

    // Tells the environment which devices (indices from the device lists) the voice engine
    // records from and plays on. Raises MixerException "VistaGetAudioEndpoint, unknown sound
    // device id" for an output device the lists do not hold.
    virtual void SetSoundDevices(int inputDevice, int outputDevice) = 0;
};

std::unique_ptr<VoiceEnvironment> CreateVoiceEnvironment();

}  // namespace wave
