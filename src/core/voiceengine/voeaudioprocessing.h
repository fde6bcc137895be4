#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class VoiceEngine;

// Capture processing switches: echo cancellation, noise suppression, gain control.
class VoEAudioProcessing {
public:
    static VoEAudioProcessing* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    virtual int SetEcStatus(bool enable, EcModes mode = kEcUnchanged) = 0;
    virtual int GetEcStatus(bool& enabled, EcModes& mode) = 0;
    virtual int SetNsStatus(bool enable, NsModes mode = kNsUnchanged) = 0;
    virtual int GetNsStatus(bool& enabled, NsModes& mode) = 0;
    virtual int SetAgcStatus(bool enable, AgcModes mode = kAgcUnchanged) = 0;
    virtual int GetAgcStatus(bool& enabled, AgcModes& mode) = 0;

protected:
    virtual ~VoEAudioProcessing() = default;
};

}  // namespace voe
