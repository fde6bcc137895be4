#include <cstring>

#include "voiceengine/bufferedencoder.h"
#include "voiceengine/codecregistry.h"
#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoECodec: the codec list and a channel's codecs.
namespace voe {

VoECodec* VoECodec::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::NumOfCodecs() {
    return static_cast<int>(CodecRegistry::Instance().Entries().size());
}

int VoiceEngineImpl::GetCodec(int index, CodecInst& codec) {
    const auto& entries = CodecRegistry::Instance().Entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) {
        return Fail(kVeInvalidListNr, "GetCodec");
    }
    codec = entries[static_cast<std::size_t>(index)].inst;
    return 0;
}

int VoiceEngineImpl::SetSendCodec(int channel, const CodecInst& codec) {
    trace::Print(kTraceApiCall, "SetSendCodec(%d, %.32s/%d pt %d pacsize %d)", channel,
                 codec.plname, codec.plfreq, codec.pltype, codec.pacsize);
    Channel* c = ChannelFor(channel, "SetSendCodec");
    if (c == nullptr) {
        return -1;
    }
    const CodecEntry* entry = CodecRegistry::Instance().Find(codec);
    if (entry == nullptr || entry->kind != CodecEntry::Kind::kSpeech) {
        return Fail(kVeInvalidPlname, "SetSendCodec");
    }
    if (codec.pltype < 0 || codec.pltype > 127) {
        return Fail(kVeInvalidPlType, "SetSendCodec");
    }
    const int frame = codec.plfreq / 100;
    if (codec.pacsize <= 0 || codec.pacsize % frame != 0 ||
        codec.pacsize / frame > static_cast<int>(BufferedEncoder::kMaxFramesPerPacket)) {
        return Fail(kVeInvalidPacketSize, "SetSendCodec");
    }
    auto encoder = entry->makeEncoder(codec);
    if (!encoder) {
        return Fail(kVeCannotSetSendCodec, "SetSendCodec");
    }
    c->Sender().SetEncoder(std::move(encoder), nullptr, codec, recordingRateHz_);
    return 0;
}

int VoiceEngineImpl::GetSendCodec(int channel, CodecInst& codec) {
    Channel* c = ChannelFor(channel, "GetSendCodec");
    if (c == nullptr) {
        return -1;
    }
    codec = c->Sender().SendCodec();
    return 0;
}

int VoiceEngineImpl::SetRecPayloadType(int channel, const CodecInst& codec) {
    trace::Print(kTraceApiCall, "SetRecPayloadType(%d, %.32s/%d pt %d)", channel, codec.plname,
                 codec.plfreq, codec.pltype);
    Channel* c = ChannelFor(channel, "SetRecPayloadType");
    if (c == nullptr) {
        return -1;
    }
    if (c->Receiver().SetPayloadType(codec) != 0) {
        return Fail(kVeInvalidPlname, "SetRecPayloadType");
    }
    return 0;
}

int VoiceEngineImpl::GetRecPayloadType(int channel, CodecInst& codec) {
    Channel* c = ChannelFor(channel, "GetRecPayloadType");
    if (c == nullptr) {
        return -1;
    }
    codec.pltype = c->Receiver().PayloadTypeOf(codec);
    return codec.pltype < 0 ? Fail(kVeInvalidPlname, "GetRecPayloadType") : 0;
}

int VoiceEngineImpl::SetSendCNPayloadType(int channel, int type, int frequencyHz) {
    trace::Print(kTraceApiCall, "SetSendCNPayloadType(%d, %d, %d)", channel, type, frequencyHz);
    Channel* c = ChannelFor(channel, "SetSendCNPayloadType");
    if (c == nullptr) {
        return -1;
    }
    if (type < 96 || type > 127) {
        return Fail(kVeInvalidPlType, "SetSendCNPayloadType");
    }
    if (frequencyHz != 16000 && frequencyHz != 32000) {
        return Fail(kVeInvalidPlfreq, "SetSendCNPayloadType");
    }
    c->Sender().SetCnPayloadType(frequencyHz, type);
    return 0;
}

int VoiceEngineImpl::SetVADStatus(int channel, bool enable, VadModes, bool disableDTX) {
    Channel* c = ChannelFor(channel, "SetVADStatus");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetVad(enable && !disableDTX);
    return 0;
}

int VoiceEngineImpl::SetExternalSendCodec(int channel, int payloadType, IAudioEncoder* encoder) {
    trace::Print(kTraceApiCall, "SetExternalSendCodec(%d, %d)", channel, payloadType);
    Channel* c = ChannelFor(channel, "SetExternalSendCodec");
    if (c == nullptr) {
        return -1;
    }
    if (payloadType < 0 || payloadType > 127) {
        return Fail(kVeInvalidPlType, "SetExternalSendCodec");
    }
    CodecInst codec;
    if (encoder != nullptr) {
        const int rate = encoder->SampleRateHz();
        if (rate < 8000 || rate > 48000 || encoder->NumChannels() != 1 ||
            encoder->Num10MsFramesInNextPacket() == 0) {
            return Fail(kVeInvalidArgument, "SetExternalSendCodec");
        }
        codec.pltype = payloadType;
        std::strncpy(codec.plname, "external", sizeof(codec.plname) - 1);
        codec.plfreq = rate;
        codec.pacsize = rate / 100 * static_cast<int>(encoder->Num10MsFramesInNextPacket());
        codec.rate = encoder->GetTargetBitrate();
    }
    c->Sender().SetEncoder(nullptr, encoder, codec, recordingRateHz_);
    return 0;
}

int VoiceEngineImpl::SetExternalReceiveCodec(int channel, int payloadType, IAudioDecoder* decoder,
                                             int sampleRateHz) {
    trace::Print(kTraceApiCall, "SetExternalReceiveCodec(%d, %d, %d)", channel, payloadType,
                 sampleRateHz);
    Channel* c = ChannelFor(channel, "SetExternalReceiveCodec");
    if (c == nullptr) {
        return -1;
    }
    if (c->Receiver().SetExternalDecoder(payloadType, decoder, sampleRateHz) != 0) {
        return Fail(kVeInvalidArgument, "SetExternalReceiveCodec");
    }
    return 0;
}

}  // namespace voe
