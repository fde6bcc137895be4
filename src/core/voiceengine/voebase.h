#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class IAudioDevice;
class AudioProcessing;
class VoiceEngine;

// Engine life and channels. Every call returns 0 on success, -1 on
// failure with LastError() telling why. Called on the engine (GUI) thread.
class VoEBase {
public:
    static VoEBase* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // Opens the audio device: `externalDevice` when given (the file and null devices of tests and
    // headless runs; not owned, must outlive Terminate), otherwise the device of the audio layer
    // (VoEHardware). Audio processing is the engine's own; `apm` must be null.
    virtual int Init(IAudioDevice* externalDevice = nullptr, AudioProcessing* apm = nullptr) = 0;
    // Stops every channel, deletes them and closes the device. Safe when not initialised.
    virtual int Terminate() = 0;

    // A channel number >= 0, or -1.
    virtual int CreateChannel() = 0;
    virtual int DeleteChannel(int channel) = 0;

    virtual int StartReceive(int channel) = 0;
    virtual int StopReceive(int channel) = 0;
    virtual int StartPlayout(int channel) = 0;
    virtual int StopPlayout(int channel) = 0;
    virtual int StartSend(int channel) = 0;
    virtual int StopSend(int channel) = 0;

    // The version text, NUL-terminated, into a buffer of at least 1024 bytes.
    virtual int GetVersion(char version[1024]) = 0;
    virtual int LastError() = 0;

protected:
    virtual ~VoEBase() = default;
};

}  // namespace voe
