#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEAudioProcessing: the switches of the capture path's processing stages.
namespace voe {

VoEAudioProcessing* VoEAudioProcessing::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::SetEcStatus(bool enable, EcModes mode) {
    trace::Print(kTraceApiCall, "SetEcStatus(%d, %d)", enable ? 1 : 0, static_cast<int>(mode));
    if (!processor_.EnableEchoCancellation(enable)) {
        return Fail(kVeApmError, "SetEcStatus");
    }
    ec_ = enable;
    if (mode != kEcUnchanged) {
        ecMode_ = mode;
    }
    return 0;
}

int VoiceEngineImpl::GetEcStatus(bool& enabled, EcModes& mode) {
    enabled = ec_;
    mode = ecMode_;
    return 0;
}

int VoiceEngineImpl::SetNsStatus(bool enable, NsModes mode) {
    trace::Print(kTraceApiCall, "SetNsStatus(%d, %d)", enable ? 1 : 0, static_cast<int>(mode));
    if (!processor_.EnableNoiseSuppression(enable)) {
        return Fail(kVeApmError, "SetNsStatus");
    }
    ns_ = enable;
    if (mode != kNsUnchanged) {
        nsMode_ = mode;
    }
    return 0;
}

int VoiceEngineImpl::GetNsStatus(bool& enabled, NsModes& mode) {
    enabled = ns_;
    mode = nsMode_;
    return 0;
}

int VoiceEngineImpl::SetAgcStatus(bool enable, AgcModes mode) {
    trace::Print(kTraceApiCall, "SetAgcStatus(%d, %d)", enable ? 1 : 0, static_cast<int>(mode));
    if (!processor_.EnableGainControl(enable)) {
        return Fail(kVeApmError, "SetAgcStatus");
    }
    agc_ = enable;
    if (mode != kAgcUnchanged) {
        agcMode_ = mode;
    }
    return 0;
}

int VoiceEngineImpl::GetAgcStatus(bool& enabled, AgcModes& mode) {
    enabled = agc_;
    mode = agcMode_;
    return 0;
}

}  // namespace voe
