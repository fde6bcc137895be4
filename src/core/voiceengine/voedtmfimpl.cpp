#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEDtmf: RFC 4733 events out and in.
namespace voe {

VoEDtmf* VoEDtmf::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs,
                                        int attenuationDb) {
    trace::Print(kTraceApiCall, "SendTelephoneEvent(%d, %d, %s, %d ms, %d dB)", channel, eventCode,
                 outOfBand ? "out of band" : "in band", lengthMs, attenuationDb);
    Channel* c = ChannelFor(channel, "SendTelephoneEvent");
    if (c == nullptr) {
        return -1;
    }
    if (eventCode < 0 || eventCode > 255 || lengthMs < 100 || lengthMs > 60000 ||
        attenuationDb < 0 || attenuationDb > 36) {
        return Fail(kVeInvalidArgument, "SendTelephoneEvent");
    }
    if (!c->Sender().Sending()) {
        return Fail(kVeNotSending, "SendTelephoneEvent");
    }
    if (!outOfBand && eventCode > 15) {
        return Fail(kVeInvalidArgument, "SendTelephoneEvent in band");  // no tone for it
    }
    const bool queued = outOfBand
                            ? c->Sender().QueueTelephoneEvent(eventCode, lengthMs, attenuationDb)
                            : c->Sender().QueueInbandTone(eventCode, lengthMs, attenuationDb);
    if (!queued) {
        return Fail(kVeStillPlayingPrevDtmf, "SendTelephoneEvent");
    }
    if (dtmfFeedback_ && eventCode <= 15) {
        // The local echo of the key: the tone at the feedback level, heard over the playout.
        feedbackRequest_.store(PackFeedback(eventCode, lengthMs), std::memory_order_release);
    }
    return 0;
}

int VoiceEngineImpl::SetSendTelephoneEventPayloadType(int channel, unsigned char type) {
    trace::Print(kTraceApiCall, "SetSendTelephoneEventPayloadType(%d, %d)", channel, type);
    Channel* c = ChannelFor(channel, "SetSendTelephoneEventPayloadType");
    if (c == nullptr) {
        return -1;
    }
    if (type > 127) {
        return Fail(kVeInvalidPlType, "SetSendTelephoneEventPayloadType");
    }
    c->Sender().SetTelephoneEventPayloadType(type);
    return 0;
}

int VoiceEngineImpl::GetSendTelephoneEventPayloadType(int channel, unsigned char& type) {
    Channel* c = ChannelFor(channel, "GetSendTelephoneEventPayloadType");
    if (c == nullptr) {
        return -1;
    }
    type = c->Sender().TelephoneEventPayloadType();
    return 0;
}

int VoiceEngineImpl::SetDtmfFeedbackStatus(bool enable, bool directFeedback) {
    dtmfFeedback_ = enable;
    dtmfDirectFeedback_ = directFeedback;
    return 0;
}

int VoiceEngineImpl::GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) {
    enabled = dtmfFeedback_;
    directFeedback = dtmfDirectFeedback_;
    return 0;
}

int VoiceEngineImpl::RegisterTelephoneEventDetection(int channel,
                                                     ITelephoneEventObserver& observer) {
    Channel* c = ChannelFor(channel, "RegisterTelephoneEventDetection");
    if (c == nullptr) {
        return -1;
    }
    c->Receiver().SetObserver(&observer);
    return 0;
}

int VoiceEngineImpl::DeRegisterTelephoneEventDetection(int channel) {
    Channel* c = ChannelFor(channel, "DeRegisterTelephoneEventDetection");
    if (c == nullptr) {
        return -1;
    }
    c->Receiver().SetObserver(nullptr);
    return 0;
}

}  // namespace voe
