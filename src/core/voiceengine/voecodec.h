#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class IAudioDecoder;
class IAudioEncoder;
class VoiceEngine;

// The engine's codec list and a channel's codecs.
class VoECodec {
public:
    static VoECodec* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    virtual int NumOfCodecs() = 0;
    virtual int GetCodec(int index, CodecInst& codec) = 0;

    // The send codec: matched by name (ignoring case), rate and channels against the list; its
    // payload type, packet size and (for opus) bit rate are taken from `codec`.
    virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
    virtual int GetSendCodec(int channel, CodecInst& codec) = 0;
    // Maps a received payload type onto a listed codec (pltype -1 removes the codec's mapping).
    virtual int SetRecPayloadType(int channel, const CodecInst& codec) = 0;
    virtual int GetRecPayloadType(int channel, CodecInst& codec) = 0;
    // The comfort-noise payload type sent with codecs of this RTP clock rate (16000 or 32000;
    // 8000 is the static 13).
    virtual int SetSendCNPayloadType(int channel, int type, int frequencyHz) = 0;
    // Voice activity detection: with it on, silence goes out as RFC 3389 comfort noise when the
    // channel has a CN payload type for the send codec's clock rate.
    virtual int SetVADStatus(int channel, bool enable, VadModes mode = kVadConventional,
                             bool disableDTX = false) = 0;

    // External coders (AMR): an encoder (not owned; it must outlive its use by the channel)
    // replaces the send codec and stamps its packets with `payloadType`; a decoder (not owned)
    // decodes the received `payloadType` at `sampleRateHz`. A null coder removes it.
    virtual int SetExternalSendCodec(int channel, int payloadType, IAudioEncoder* encoder) = 0;
    virtual int SetExternalReceiveCodec(int channel, int payloadType, IAudioDecoder* decoder,
                                        int sampleRateHz) = 0;

protected:
    virtual ~VoECodec() = default;
};

}  // namespace voe
