#pragma once

#include <memory>

#include "voiceengine/commontypes.h"
#include "voiceengine/dynwebrtc.h"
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

namespace voetest {

// An engine from the factory with its interfaces held as the adapter holds them (DynWebRtc
// shared pointers, each released once when its last copy goes).
class EngineInterfaces {
public:
    EngineInterfaces();
    ~EngineInterfaces();
    EngineInterfaces(const EngineInterfaces&) = delete;
    EngineInterfaces& operator=(const EngineInterfaces&) = delete;

    // Terminates the engine, lets go of every interface and expects the engine deleted with
    // them; later calls do nothing. An owner whose member device the engine plays on calls it
    // before that device goes.
    void Release();

    // Looks up a listed codec by name and rate (fails the test when missing).
    voe::CodecInst Codec(const char* name, int rateHz) const;

    voe::VoiceEngine* engine = nullptr;
    std::shared_ptr<voe::VoEBase> base;
    std::shared_ptr<voe::VoECodec> codec;
    std::shared_ptr<voe::VoEDtmf> dtmf;
    std::shared_ptr<voe::VoEEncryption> encryption;
    std::shared_ptr<voe::VoEFile> file;
    std::shared_ptr<voe::VoEHardware> hardware;
    std::shared_ptr<voe::VoENetwork> network;
    std::shared_ptr<voe::VoERTP_RTCP> rtp;
    std::shared_ptr<voe::VoEVolumeControl> volume;
};

}  // namespace voetest
