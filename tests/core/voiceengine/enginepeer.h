#pragma once

#include <filesystem>
#include <memory>

#include "voiceengine/dynwebrtc.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/manualaudioclock.h"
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

// One engine of a test call, on a file device driven by the test's clock: its interfaces as the
// adapter holds them (DynWebRtc shared pointers) and one channel.
class EnginePeer {
public:
    EnginePeer(voe::IAudioClock& clock, voe::FileAudioDevice::Options device);
    ~EnginePeer();
    EnginePeer(const EnginePeer&) = delete;
    EnginePeer& operator=(const EnginePeer&) = delete;

    // Looks up a listed codec by name and rate (fails the test when missing).
    voe::CodecInst Codec(const char* name, int rateHz) const;

    voe::FileAudioDevice device;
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
    int channel = -1;
};

}  // namespace voetest
