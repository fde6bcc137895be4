#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEVolumeControl: input mute per channel and the 0..9 speech levels.
namespace voe {

VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::SetInputMute(int channel, bool enable) {
    trace::Print(kTraceApiCall, "SetInputMute(%d, %d)", channel, enable ? 1 : 0);
    Channel* c = ChannelFor(channel, "SetInputMute");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetMute(enable);
    return 0;
}

int VoiceEngineImpl::GetInputMute(int channel, bool& enabled) {
    Channel* c = ChannelFor(channel, "GetInputMute");
    if (c == nullptr) {
        return -1;
    }
    enabled = c->Sender().Mute();
    return 0;
}

int VoiceEngineImpl::GetSpeechInputLevel(unsigned int& level) {
    if (!initialized_) {
        return Fail(kVeNotInited, "GetSpeechInputLevel");
    }
    level = inputLevel_.Level();
    return 0;
}

int VoiceEngineImpl::GetSpeechOutputLevel(int channel, unsigned int& level) {
    if (channel == -1) {
        if (!initialized_) {
            return Fail(kVeNotInited, "GetSpeechOutputLevel");
        }
        level = outputLevel_.Level();
        return 0;
    }
    Channel* c = ChannelFor(channel, "GetSpeechOutputLevel");
    if (c == nullptr) {
        return -1;
    }
    level = c->OutputLevel();
    return 0;
}

}  // namespace voe
