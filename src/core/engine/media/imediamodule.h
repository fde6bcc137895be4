#pragma once

#include <memory>
#include <string_view>

#include "platform/audio/devicelist.h"
#include "voiceengine/voefwd.h"

namespace wave {
class LineControl;
class VoiceEnvironment;
}  // namespace wave

namespace mdl {

class Codec;
class ISrtpSession;

// Everything the engine reaches of the media stack: the voice engine with its codecs and sound
// server, the AMR coders, SRTP and the sound devices. They live in a module that the process
// loads the first time it needs one of them (MediaModule), so that a program that signs in and
// idles maps none of their libraries. The module's one entry point hands out this interface;
// it lives as long as the process. Threads: as the functions it forwards to.
class IMediaModule {
public:
    // The voice engine's factory (DynWebRtc): creation, deletion, the interfaces as shared
    // pointers that release themselves, and the process-wide trace settings.
    virtual voe::VoiceEngine* CreateVoiceEngine() = 0;
    virtual bool DeleteVoiceEngine(voe::VoiceEngine*& engine) = 0;
    virtual std::shared_ptr<voe::VoEAudioProcessing> GetAudioProcessingInterface(
        voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoEBase> GetBaseInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoECodec> GetCodecInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoEDtmf> GetDtmfInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoEEncryption> GetEncryptionInterface(
        voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoEFile> GetFileInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoEHardware> GetHardwareInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoENetwork> GetNetworkInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoERTP_RTCP> GetRtpRtcpInterface(voe::VoiceEngine* engine) = 0;
    virtual std::shared_ptr<voe::VoEVolumeControl> GetVolumeInterface(voe::VoiceEngine* engine) = 0;
    virtual int SetVoiceEngineTraceCallback(voe::ITraceCallback* callback) = 0;
    virtual int SetVoiceEngineTraceFilter(unsigned int filter) = 0;

    // The AMR and AMR-WB coders of one call for the chosen codec's payload type and "a=fmtp"
    // text (RFC 4867 8.1); std::invalid_argument for parameters that are not numbers.
    virtual std::unique_ptr<Codec> CreateAmrCodec(int payloadType,
                                                  std::string_view formatParameters) = 0;
    virtual std::unique_ptr<Codec> CreateAmrWbCodec(int payloadType,
                                                    std::string_view formatParameters) = 0;

    virtual std::unique_ptr<ISrtpSession> CreateSrtpSession() = 0;

    // The sound devices as platform/audio describes them (sounddevices.h, linecontrol.h,
    // voiceenvironment.h), with their MixerException.
    virtual wave::DeviceList GetInputDevices() = 0;
    virtual wave::DeviceList GetOutputDevices() = 0;
    virtual std::unique_ptr<wave::LineControl> CreateLineControl(bool output, int deviceIndex) = 0;
    virtual std::unique_ptr<wave::VoiceEnvironment> CreateVoiceEnvironment() = 0;

protected:
    ~IMediaModule() = default;
};

}  // namespace mdl

// The module's entry point, looked up by this name: the process's one IMediaModule.
extern "C" mdl::IMediaModule* dialcraft_media_module();
