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

// "Unchanged" keeps the mode set before; a mode the processor cannot run is refused when it
// would switch the stage on, and switching off in any mode is fine.
template <typename Mode, typename Enable>
int VoiceEngineImpl::SetProcessing(const char* what, bool enable, Mode mode, bool& on,
                                   Mode& current, Enable enableStage) {
    trace::Print(kTraceApiCall, "%s(%d, %d)", what, enable ? 1 : 0, static_cast<int>(mode));
    const Mode resolved = mode == Mode{} ? current : mode;
    if (enable && !AudioProcessor::Runs(resolved)) {
        return Fail(kVeFuncNotSupported, what);
    }
    if (!(processor_.*enableStage)(enable, resolved)) {
        return Fail(kVeApmError, what);
    }
    on = enable;
    current = resolved;
    return 0;
}

int VoiceEngineImpl::SetEcStatus(bool enable, EcModes mode) {
    return SetProcessing("SetEcStatus", enable, mode, ec_, ecMode_,
                         &AudioProcessor::EnableEchoCancellation);
}

int VoiceEngineImpl::GetEcStatus(bool& enabled, EcModes& mode) {
    enabled = ec_;
    mode = ecMode_;
    return 0;
}

int VoiceEngineImpl::SetNsStatus(bool enable, NsModes mode) {
    return SetProcessing("SetNsStatus", enable, mode, ns_, nsMode_,
                         &AudioProcessor::EnableNoiseSuppression);
}

int VoiceEngineImpl::GetNsStatus(bool& enabled, NsModes& mode) {
    enabled = ns_;
    mode = nsMode_;
    return 0;
}

int VoiceEngineImpl::SetAgcStatus(bool enable, AgcModes mode) {
    return SetProcessing("SetAgcStatus", enable, mode, agc_, agcMode_,
                         &AudioProcessor::EnableGainControl);
}

int VoiceEngineImpl::GetAgcStatus(bool& enabled, AgcModes& mode) {
    enabled = agc_;
    mode = agcMode_;
    return 0;
}

}  // namespace voe
