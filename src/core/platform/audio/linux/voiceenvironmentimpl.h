#pragma once

#include <memory>

#include "platform/audio/voiceenvironment.h"

namespace wave {

class MprisPauser;

// The voice environment on a PulseAudio desktop. Ducking is a matter of stream roles there:
// servers cork or duck other programs' music for "phone" streams, and every stream of ours
// carries a role they leave alone (ownstreamproperties.h) on whatever device it plays, so
// nothing has to be opted out per device. Media players are asked to pause over MPRIS when the
// environment is created. Owned by the voice engine, on its thread.
class VoiceEnvironmentImpl final : public VoiceEnvironment {
public:
    VoiceEnvironmentImpl();
    ~VoiceEnvironmentImpl() override;
    VoiceEnvironmentImpl(const VoiceEnvironmentImpl&) = delete;
    VoiceEnvironmentImpl& operator=(const VoiceEnvironmentImpl&) = delete;

    void SetSoundDevices(int inputDevice, int outputDevice) override;

private:
    std::unique_ptr<MprisPauser> pauser_;
};

}  // namespace wave
