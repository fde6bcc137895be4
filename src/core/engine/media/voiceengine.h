#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/media/codecnegotiator.h"
#include "engine/media/enginecodec.h"
#include "engine/media/isoundsettings.h"
#include "engine/media/rtpportallocator.h"
#include "engine/media/srtpcrypto.h"
#include "voiceengine/voefwd.h"

namespace wave {
class VoiceEnvironment;
}

namespace mdl {

class IMediaModule;
class IRemoteSettings;
class ISettingsManager;
class VoiceChannel;

// The one door to our voice engine: creates and initialises it through the voice engine's
// factory (DynWebRtc) of the media module, loaded with the first engine (MediaModule); holds its
// interfaces, decides codecs and SRTP suites (CodecNegotiator), hands out RTP receive ports
// from the provisioned range (RtpPortAllocator), selects the sound devices by name and routes
// the engine's trace into the log. Failures throw GipsException with the engine's last error.
// At most one exists at a time; the calls hold it by shared pointer, so it goes with the last
// call. GUI (engine) thread.
class VoiceEngine : public std::enable_shared_from_this<VoiceEngine> {
public:
    // The suite this engine supports (RFC 4568 6.2.1), with its figures.
    static const SRTPCrypto kAesCm128HmacSha1_80;

    // Either pointer may be null (then defaults: every processing stage off, no codecs
    // provisioned, the default port range). `device` (not owned, must outlive the engine)
    // replaces the sound server's devices: headless runs and tests. Throws GipsException when
    // the media module cannot be loaded.
    VoiceEngine(ISettingsManager* settings, IRemoteSettings* remoteSettings,
                voe::IAudioDevice* device = nullptr);
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    // The media of one call, on a receive port of the range; it holds this engine.
    std::unique_ptr<VoiceChannel> CreateChannel(const std::string& localAddress);

    const CodecNegotiator& Negotiator() const { return *negotiator_; }
    // The negotiation an engine made now would have, without making one. Any thread.
    static CodecNegotiator MakeNegotiator(const IRemoteSettings* remoteSettings);
    const std::vector<EngineCodec>& EngineCodecs() const { return engineCodecs_; }

    // A receive port of the range that `bind` (port -> -1 on failure) accepted.
    std::uint16_t InitRecPort(const std::function<int(std::uint16_t)>& bind,
                              const std::function<int()>& error);
    const RtpPortAllocator& Ports() const { return ports_; }

    // Selects the engine's playout and recording devices by their names (the ringer is not the
    // engine's) and tells the voice environment the indices.
    void SetSoundDevices(const ISoundSettings::DeviceIndices& indices,
                         const ISoundSettings::DeviceNames& names);

    // The captured speech level, 0..9.
    int GetSpeechInputLevel() const;
    int GetLastError() const;

    std::shared_ptr<voe::VoEAudioProcessing> GetAudioProcessingInterface() const {
        return audioProcessing_;
    }
    std::shared_ptr<voe::VoEBase> GetBaseInterface() const { return base_; }
    std::shared_ptr<voe::VoECodec> GetCodecInterface() const { return codec_; }
    std::shared_ptr<voe::VoEDtmf> GetDtmfInterface() const { return dtmf_; }
    std::shared_ptr<voe::VoEEncryption> GetEncryptionInterface() const { return encryption_; }
    std::shared_ptr<voe::VoEFile> GetFileInterface() const { return file_; }
    std::shared_ptr<voe::VoEHardware> GetHardwareInterface() const { return hardware_; }
    std::shared_ptr<voe::VoENetwork> GetNetworkInterface() const { return network_; }
    std::shared_ptr<voe::VoERTP_RTCP> GetRtpRtcpInterface() const { return rtpRtcp_; }
    std::shared_ptr<voe::VoEVolumeControl> GetVolumeInterface() const { return volume_; }

private:
    struct EngineDeleter {
        IMediaModule* module;
        void operator()(voe::VoiceEngine* engine) const;
    };

    void Initialise(voe::IAudioDevice* device);
    void SetUpAudioProcessing();
    [[noreturn]] void Throw(const char* what) const;

    IMediaModule& module_;
    ISettingsManager* settings_;
    RtpPortAllocator ports_;
    std::set<std::wstring> provisioned_;
    std::vector<SRTPCrypto> suites_;
    std::unique_ptr<voe::VoiceEngine, EngineDeleter> engine_;
    std::shared_ptr<voe::VoEBase> base_;
    std::shared_ptr<voe::VoEVolumeControl> volume_;
    std::shared_ptr<voe::VoEEncryption> encryption_;
    std::shared_ptr<voe::VoEFile> file_;
    std::shared_ptr<voe::VoERTP_RTCP> rtpRtcp_;
    std::shared_ptr<voe::VoENetwork> network_;
    std::shared_ptr<voe::VoEDtmf> dtmf_;
    std::shared_ptr<voe::VoECodec> codec_;
    std::shared_ptr<voe::VoEAudioProcessing> audioProcessing_;
    std::shared_ptr<voe::VoEHardware> hardware_;
    // Goes before the interfaces and the engine, as it came before them.
    std::unique_ptr<wave::VoiceEnvironment> environment_;
    std::vector<EngineCodec> engineCodecs_;
    std::unique_ptr<CodecNegotiator> negotiator_;
};

}  // namespace mdl
