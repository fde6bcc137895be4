#include <cstring>
#include <string>

#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEHardware: the audio device layer and the devices' names.
namespace voe {
namespace {

void CopyName(const std::string& name, char out[128]) {
    std::size_t n = std::min<std::size_t>(name.size(), 127);
    // Never cut a UTF-8 sequence in two.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

}  // namespace

VoEHardware* VoEHardware::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::SetAudioDeviceLayer(AudioLayers layer) {
    trace::Print(kTraceApiCall, "SetAudioDeviceLayer(%d)", static_cast<int>(layer));
    if (initialized_) {
        return Fail(kVeAlreadyInitialized, "SetAudioDeviceLayer");
    }
    layer_ = layer;
    return 0;
}

int VoiceEngineImpl::GetAudioDeviceLayer(AudioLayers& layer) {
    layer = layer_;
    return 0;
}

int VoiceEngineImpl::GetNumOfRecordingDevices(int& devices) {
    if (!initialized_) {
        return Fail(kVeNotInited, "GetNumOfRecordingDevices");
    }
    devices = device_->RecordingDevices();
    return 0;
}

int VoiceEngineImpl::GetNumOfPlayoutDevices(int& devices) {
    if (!initialized_) {
        return Fail(kVeNotInited, "GetNumOfPlayoutDevices");
    }
    devices = device_->PlayoutDevices();
    return 0;
}

int VoiceEngineImpl::GetRecordingDeviceName(int index, char name[128], char guid[128]) {
    std::string text;
    if (!initialized_ || name == nullptr || device_->RecordingDeviceName(index, text) != 0) {
        return Fail(initialized_ ? kVeInvalidDevice : kVeNotInited, "GetRecordingDeviceName");
    }
    CopyName(text, name);
    if (guid != nullptr) {
        guid[0] = '\0';
    }
    return 0;
}

int VoiceEngineImpl::GetPlayoutDeviceName(int index, char name[128], char guid[128]) {
    std::string text;
    if (!initialized_ || name == nullptr || device_->PlayoutDeviceName(index, text) != 0) {
        return Fail(initialized_ ? kVeInvalidDevice : kVeNotInited, "GetPlayoutDeviceName");
    }
    CopyName(text, name);
    if (guid != nullptr) {
        guid[0] = '\0';
    }
    return 0;
}

int VoiceEngineImpl::SetRecordingDevice(int index, bool) {
    trace::Print(kTraceApiCall, "SetRecordingDevice(%d)", index);
    if (!initialized_ || device_->SetRecordingDevice(index) != 0) {
        return Fail(initialized_ ? kVeInvalidDevice : kVeNotInited, "SetRecordingDevice");
    }
    return 0;
}

int VoiceEngineImpl::SetPlayoutDevice(int index) {
    trace::Print(kTraceApiCall, "SetPlayoutDevice(%d)", index);
    if (!initialized_ || device_->SetPlayoutDevice(index) != 0) {
        return Fail(initialized_ ? kVeInvalidDevice : kVeNotInited, "SetPlayoutDevice");
    }
    return 0;
}

}  // namespace voe
