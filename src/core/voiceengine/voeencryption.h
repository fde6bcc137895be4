#pragma once

namespace voe {

class IEncryption;
class VoiceEngine;

// External packet protection per channel (SRTP).
class VoEEncryption {
public:
    static VoEEncryption* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // `encryption` is not owned; it must stay until DeRegisterExternalEncryption returns, after
    // which the engine makes no further call into it.
    virtual int RegisterExternalEncryption(int channel, IEncryption& encryption) = 0;
    virtual int DeRegisterExternalEncryption(int channel) = 0;

protected:
    virtual ~VoEEncryption() = default;
};

}  // namespace voe
