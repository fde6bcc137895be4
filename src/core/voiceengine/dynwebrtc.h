#pragma once

#include <memory>

#include "voiceengine/commontypes.h"
#include "voiceengine/voefwd.h"

namespace voe {

// The engine's factory: a stateless door to the engine's creation, its interfaces and its trace
// settings, used by the voice engine adapter. Internal to the program (nothing is
// exported). Each interface comes as a shared pointer whose deleter calls Release() once, when
// the last copy goes.
class DynWebRtc {
public:
    static VoiceEngine* CreateVoiceEngine();
    // The flag is ignored; the result is VoiceEngine::Delete's.
    static bool DeleteVoiceEngine(VoiceEngine*& engine, bool ignored);

    static std::shared_ptr<VoEAudioProcessing> GetAudioProcessingInterface(VoiceEngine* engine);
    static std::shared_ptr<VoEBase> GetBaseInterface(VoiceEngine* engine);
    static std::shared_ptr<VoECodec> GetCodecInterface(VoiceEngine* engine);
    static std::shared_ptr<VoEDtmf> GetDtmfInterface(VoiceEngine* engine);
    static std::shared_ptr<VoEEncryption> GetEncryptionInterface(VoiceEngine* engine);
    static std::shared_ptr<VoEFile> GetFileInterface(VoiceEngine* engine);
    static std::shared_ptr<VoEHardware> GetHardwareInterface(VoiceEngine* engine);
    static std::shared_ptr<VoENetwork> GetNetworkInterface(VoiceEngine* engine);
    static std::shared_ptr<VoERTP_RTCP> GetRtpRtcpInterface(VoiceEngine* engine);
    static std::shared_ptr<VoEVolumeControl> GetVolumeInterface(VoiceEngine* engine);

    static int SetVoiceEngineTraceCallback(ITraceCallback* callback);
    static int SetVoiceEngineTraceFile(const char* fileNameUtf8, bool addFileCounter);
    static int SetVoiceEngineTraceFilter(unsigned int filter);
};

}  // namespace voe
