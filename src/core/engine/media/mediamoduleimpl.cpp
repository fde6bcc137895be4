// The media module's side of IMediaModule: forwards to the voice engine's factory, the AMR
// codec descriptions, the SRTP session and the platform's sound devices, all linked into the
// module with their libraries.
#include "codecs/amr/amrcodec.h"
#include "codecs/amr/amrwbcodec.h"
#include "engine/media/imediamodule.h"
#include "engine/media/srtpsession.h"
#include "platform/audio/linecontrol.h"
#include "platform/audio/sounddevices.h"
#include "platform/audio/voiceenvironment.h"
#include "voiceengine/dynwebrtc.h"

namespace mdl {
namespace {

class MediaModuleImpl final : public IMediaModule {
public:
    voe::VoiceEngine* CreateVoiceEngine() override { return voe::DynWebRtc::CreateVoiceEngine(); }
    bool DeleteVoiceEngine(voe::VoiceEngine*& engine) override {
        return voe::DynWebRtc::DeleteVoiceEngine(engine, false);
    }
    std::shared_ptr<voe::VoEAudioProcessing> GetAudioProcessingInterface(
        voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetAudioProcessingInterface(engine);
    }
    std::shared_ptr<voe::VoEBase> GetBaseInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetBaseInterface(engine);
    }
    std::shared_ptr<voe::VoECodec> GetCodecInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetCodecInterface(engine);
    }
    std::shared_ptr<voe::VoEDtmf> GetDtmfInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetDtmfInterface(engine);
    }
    std::shared_ptr<voe::VoEEncryption> GetEncryptionInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetEncryptionInterface(engine);
    }
    std::shared_ptr<voe::VoEFile> GetFileInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetFileInterface(engine);
    }
    std::shared_ptr<voe::VoEHardware> GetHardwareInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetHardwareInterface(engine);
    }
    std::shared_ptr<voe::VoENetwork> GetNetworkInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetNetworkInterface(engine);
    }
    std::shared_ptr<voe::VoERTP_RTCP> GetRtpRtcpInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetRtpRtcpInterface(engine);
    }
    std::shared_ptr<voe::VoEVolumeControl> GetVolumeInterface(voe::VoiceEngine* engine) override {
        return voe::DynWebRtc::GetVolumeInterface(engine);
    }
    int SetVoiceEngineTraceCallback(voe::ITraceCallback* callback) override {
        return voe::DynWebRtc::SetVoiceEngineTraceCallback(callback);
    }
    int SetVoiceEngineTraceFilter(unsigned int filter) override {
        return voe::DynWebRtc::SetVoiceEngineTraceFilter(filter);
    }

    std::unique_ptr<Codec> CreateAmrCodec(int payloadType,
                                          std::string_view formatParameters) override {
        return mdl::CreateAmrCodec(payloadType, formatParameters);
    }
    std::unique_ptr<Codec> CreateAmrWbCodec(int payloadType,
                                            std::string_view formatParameters) override {
        return mdl::CreateAmrWbCodec(payloadType, formatParameters);
    }

    std::unique_ptr<ISrtpSession> CreateSrtpSession() override {
        return std::make_unique<SrtpSession>();
    }

    wave::DeviceList GetInputDevices() override { return wave::GetInputDevices(); }
    wave::DeviceList GetOutputDevices() override { return wave::GetOutputDevices(); }
    std::unique_ptr<wave::LineControl> CreateLineControl(bool output, int deviceIndex) override {
        return wave::CreateLineControl(output, deviceIndex);
    }
    std::unique_ptr<wave::VoiceEnvironment> CreateVoiceEnvironment() override {
        return wave::CreateVoiceEnvironment();
    }
};

}  // namespace
}  // namespace mdl

extern "C" __attribute__((visibility("default"))) mdl::IMediaModule* dialcraft_media_module() {
    static mdl::MediaModuleImpl module;
    return &module;
}
