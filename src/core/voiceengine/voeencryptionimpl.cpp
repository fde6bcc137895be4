#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEEncryption: the external protector on both halves of a channel.
namespace voe {

VoEEncryption* VoEEncryption::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::RegisterExternalEncryption(int channel, IEncryption& encryption) {
    trace::Print(kTraceApiCall, "RegisterExternalEncryption(%d)", channel);
    Channel* c = ChannelFor(channel, "RegisterExternalEncryption");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetEncryption(&encryption);
    c->Receiver().SetEncryption(&encryption);
    return 0;
}

int VoiceEngineImpl::DeRegisterExternalEncryption(int channel) {
    trace::Print(kTraceApiCall, "DeRegisterExternalEncryption(%d)", channel);
    Channel* c = ChannelFor(channel, "DeRegisterExternalEncryption");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetEncryption(nullptr);
    c->Receiver().SetEncryption(nullptr);
    return 0;
}

}  // namespace voe
