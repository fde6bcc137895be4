#include "voiceengine/dynwebrtc.h"

#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voedtmf.h"
#include "voiceengine/voeencryption.h"
#include "voiceengine/voefile.h"
#include "voiceengine/voehardware.h"
#include "voiceengine/voenetwork.h"
#include "voiceengine/voertprtcp.h"
#include "voiceengine/voevolumecontrol.h"
#include "voiceengine/voiceengine.h"

namespace voe {
namespace {

// A getter for a null engine returns an empty pointer.
template <typename Interface>
std::shared_ptr<Interface> Wrap(VoiceEngine* engine) {
    Interface* interface = Interface::GetInterface(engine);
    if (interface == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<Interface>(interface, [](Interface* i) { i->Release(); });
}

}  // namespace

VoiceEngine* DynWebRtc::CreateVoiceEngine() { return VoiceEngine::Create(); }

bool DynWebRtc::DeleteVoiceEngine(VoiceEngine*& engine, bool) {
    return VoiceEngine::Delete(engine);
}

std::shared_ptr<VoEAudioProcessing> DynWebRtc::GetAudioProcessingInterface(VoiceEngine* e) {
    return Wrap<VoEAudioProcessing>(e);
}
std::shared_ptr<VoEBase> DynWebRtc::GetBaseInterface(VoiceEngine* e) { return Wrap<VoEBase>(e); }
std::shared_ptr<VoECodec> DynWebRtc::GetCodecInterface(VoiceEngine* e) { return Wrap<VoECodec>(e); }
std::shared_ptr<VoEDtmf> DynWebRtc::GetDtmfInterface(VoiceEngine* e) { return Wrap<VoEDtmf>(e); }
std::shared_ptr<VoEEncryption> DynWebRtc::GetEncryptionInterface(VoiceEngine* e) {
    return Wrap<VoEEncryption>(e);
}
std::shared_ptr<VoEFile> DynWebRtc::GetFileInterface(VoiceEngine* e) { return Wrap<VoEFile>(e); }
std::shared_ptr<VoEHardware> DynWebRtc::GetHardwareInterface(VoiceEngine* e) {
    return Wrap<VoEHardware>(e);
}
std::shared_ptr<VoENetwork> DynWebRtc::GetNetworkInterface(VoiceEngine* e) {
    return Wrap<VoENetwork>(e);
}
std::shared_ptr<VoERTP_RTCP> DynWebRtc::GetRtpRtcpInterface(VoiceEngine* e) {
    return Wrap<VoERTP_RTCP>(e);
}
std::shared_ptr<VoEVolumeControl> DynWebRtc::GetVolumeInterface(VoiceEngine* e) {
    return Wrap<VoEVolumeControl>(e);
}

int DynWebRtc::SetVoiceEngineTraceCallback(ITraceCallback* callback) {
    return VoiceEngine::SetTraceCallback(callback);
}

int DynWebRtc::SetVoiceEngineTraceFile(const char* fileNameUtf8, bool addFileCounter) {
    return VoiceEngine::SetTraceFile(fileNameUtf8, addFileCounter);
}

int DynWebRtc::SetVoiceEngineTraceFilter(unsigned int filter) {
    return VoiceEngine::SetTraceFilter(filter);
}

}  // namespace voe
