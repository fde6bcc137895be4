#pragma once

namespace voe {

class VoiceEngine;

// Mute and speech levels, on the engine's 0..9 scale.
class VoEVolumeControl {
public:
    static VoEVolumeControl* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // A muted channel sends silence (its RTP keeps flowing).
    virtual int SetInputMute(int channel, bool enable) = 0;
    virtual int GetInputMute(int channel, bool& enabled) = 0;
    // The captured signal, engine-wide.
    virtual int GetSpeechInputLevel(unsigned int& level) = 0;
    // The channel's decoded signal; channel -1: the whole playout mix.
    virtual int GetSpeechOutputLevel(int channel, unsigned int& level) = 0;

protected:
    virtual ~VoEVolumeControl() = default;
};

}  // namespace voe
