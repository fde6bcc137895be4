#pragma once

#include "voiceengine/itelephoneeventobserver.h"

namespace voe {

class VoiceEngine;

// DTMF: RFC 4733 events and in-band tones.
class VoEDtmf {
public:
    static VoEDtmf* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // Sends RFC 4733 event 0..255 (0..15: digits, *, #, A-D) for `lengthMs` (100..60000) at
    // `attenuationDb` (0..36): out of band as RFC 4733 packets, otherwise as tones in the audio.
    virtual int SendTelephoneEvent(int channel, int eventCode, bool outOfBand = true,
                                   int lengthMs = 160, int attenuationDb = 10) = 0;
    virtual int SetSendTelephoneEventPayloadType(int channel, unsigned char type) = 0;
    virtual int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) = 0;
    // Local feedback tones of the events this client sends.
    virtual int SetDtmfFeedbackStatus(bool enable, bool directFeedback = false) = 0;
    virtual int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) = 0;

    virtual int RegisterTelephoneEventDetection(int channel, ITelephoneEventObserver& observer) = 0;
    virtual int DeRegisterTelephoneEventDetection(int channel) = 0;

protected:
    virtual ~VoEDtmf() = default;
};

}  // namespace voe
