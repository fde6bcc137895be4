/*
 * Brings up one voice engine from the media module and holds it for the channels made from it. The
 * constructor creates the engine, fetches its interfaces, reads its codecs into a negotiator and
 * then initialises the audio side; the destructor terminates the engine. CreateChannel and
 * InitRecPort serve the setting up of channels, and SetSoundDevices turns configured device names
 * into the engine's own indices. Where a failed engine call is fatal, Throw turns the engine's
 * last error into a GipsException.
 */
#include "engine/media/voiceengine.h"

#include <cstring>
#include <exception>
#include <utility>

#include "engine/core/iremotesettings.h"
#include "engine/core/isettingsmanager.h"
#include "engine/media/gipsexception.h"
#include "engine/media/gipstrace.h"
#include "engine/media/imediamodule.h"
#include "engine/media/mediamodule.h"
#include "engine/media/voicechannel.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/audio/voiceenvironment.h"
#include "voiceengine/builtincodeclist.h"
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

namespace mdl {
namespace {

orlisk::LogChannel g_voiceEngineChannel(L"voiceengine");

// The engine's trace lines go to the log through this one receiver, whatever engine is alive.
GipsTrace g_trace;

// On this desktop the sound server's devices.
constexpr voe::AudioLayers kAudioLayer = voe::kAudioLinuxPulse;

EngineCodec ToEngineCodec(const voe::CodecInst& inst) {
    EngineCodec codec;
    codec.pltype = inst.pltype;
    // plname is a fixed-size array, so strnlen bounds the copy even if no terminating zero is
    // found in it.
    codec.plname.assign(inst.plname, strnlen(inst.plname, sizeof(inst.plname)));
    codec.plfreq = inst.plfreq;
    codec.pacsize = inst.pacsize;
    codec.channels = inst.channels;
    codec.rate = inst.rate;
    return codec;
}

// A device name as the engine lists it chosen for a configured name: equal, or the engine's
// 31-character cut of a longer name.
bool NameMatches(const std::wstring& listed, const std::wstring& configured) {
    // A configured name of 40 characters matches a listed name that equals its first 31. A listed
    // name of 30 characters must match in full, so a short name is not taken for the start of a
    // longer one.
    return listed == configured || (listed.size() == 31 && configured.compare(0, 31, listed) == 0);
}

}  // namespace

const SRTPCrypto VoiceEngine::kAesCm128HmacSha1_80{"AES_CM_128_HMAC_SHA1_80",
                                                   {3, 20, 10, 1, 30, 3}};

void VoiceEngine::EngineDeleter::operator()(voe::VoiceEngine* engine) const {
    // The engine is given back to the module that made it, so the deleter carries a pointer to
    // that module, which must outlive the engine.
    module->DeleteVoiceEngine(engine);
}

CodecNegotiator VoiceEngine::MakeNegotiator(const IRemoteSettings* remoteSettings) {
    std::vector<EngineCodec> codecs;
    // The engine's own list, read without loading the media module.
    for (const voe::CodecEntry& entry : voe::BuiltinCodecList()) {
        codecs.push_back(ToEngineCodec(entry.inst));
    }
    // Null remote settings give an empty set of provisioned codecs, as they do in the constructor.
    return CodecNegotiator(
        std::move(codecs),
        remoteSettings != nullptr ? remoteSettings->GetCodecs() : std::set<std::wstring>(),
        {kAesCm128HmacSha1_80});
}

// engine_ is made from module_, so module_ must be declared ahead of it in the class: members are
// initialised in order of declaration, whatever the order of this list.
VoiceEngine::VoiceEngine(ISettingsManager* settings, IRemoteSettings* remoteSettings,
                         voe::IAudioDevice* device)
    : module_(MediaModule::Require()),
      settings_(settings),
      ports_(remoteSettings),
      provisioned_(remoteSettings != nullptr ? remoteSettings->GetCodecs()
                                             : std::set<std::wstring>()),
      engine_(module_.CreateVoiceEngine(), EngineDeleter{&module_}) {
    environment_ = module_.CreateVoiceEnvironment();
    if (!engine_) {
        // Throw can't be used here: it asks base_ for the last error, and base_ is only fetched
        // below from a live engine.
        throw GipsException("Can't GIPSVoiceEngine::Create", 0);
    }
    voe::VoiceEngine* engine = engine_.get();
    base_ = module_.GetBaseInterface(engine);
    volume_ = module_.GetVolumeInterface(engine);
    encryption_ = module_.GetEncryptionInterface(engine);
    file_ = module_.GetFileInterface(engine);
    rtpRtcp_ = module_.GetRtpRtcpInterface(engine);
    network_ = module_.GetNetworkInterface(engine);
    dtmf_ = module_.GetDtmfInterface(engine);
    codec_ = module_.GetCodecInterface(engine);
    audioProcessing_ = module_.GetAudioProcessingInterface(engine);
    hardware_ = module_.GetHardwareInterface(engine);

    // Here the codecs come from the created engine, where MakeNegotiator uses the built-in list.
    // One entry that can't be read aborts the construction.
    const int count = codec_->NumOfCodecs();
    for (int i = 0; i < count; ++i) {
        voe::CodecInst inst;
        if (codec_->GetCodec(i, inst) == -1) {
            Throw("Can't GetCodec");
        }
        engineCodecs_.push_back(ToEngineCodec(inst));
    }
    char version[1024] = {};
    // The version is only logged, so failing to read it does not stop the construction.
    if (base_->GetVersion(version) == 0) {
        ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::info) << version;
    }
    suites_.push_back(kAesCm128HmacSha1_80);
    negotiator_ = std::make_unique<CodecNegotiator>(engineCodecs_, provisioned_, suites_);

    // In this test mode the engine exists and the negotiator is ready, but Init is never called by
    // the constructor. Null settings do not select it.
    if (settings_ != nullptr && settings_->GetInt(L"/general/test-mode-no-gips-init", 0) != 0) {
        return;
    }
    Initialise(device);
}

void VoiceEngine::Initialise(voe::IAudioDevice* device) {
    // Tracing is attached before Init so that lines the engine writes while starting can reach the
    // log. The audio layer is also chosen ahead of Init; a failure there is logged and Init is
    // still tried.
    module_.SetVoiceEngineTraceFilter(voe::kTraceAll);
    module_.SetVoiceEngineTraceCallback(&g_trace);
    if (hardware_->SetAudioDeviceLayer(kAudioLayer) == -1) {
        ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::error)
            << "VoiceEngine::Initialise: failed to set audio layer in GIPSVE: "
            << static_cast<int>(kAudioLayer);
    }
    if (base_->Init(device) == -1) {
        // The trace receiver is static, but nothing should reach it from an engine that failed.
        module_.SetVoiceEngineTraceCallback(nullptr);
        Throw("Can't Init");
    }
    dtmf_->SetDtmfFeedbackStatus(true, false);
    SetUpAudioProcessing();
}

void VoiceEngine::SetUpAudioProcessing() {
    // Null settings switch all three functions below off. With both keys unset, processing and agc
    // are true; with minimum-cpu at 1, processing is false and takes agc with it.
    const bool processing =
        settings_ != nullptr && settings_->GetInt(L"/general/test-mode-gips-minimum-cpu", 0) == 0;
    // processing is false when settings_ is null, so the short-circuit also keeps this line from
    // dereferencing it.
    const bool agc = processing && settings_->GetInt(L"/general/automatic-mic-gain", 1) == 1;
    if (audioProcessing_->SetEcStatus(processing, voe::kEcAec) == -1) {
        Throw("Can't SetECStatus");
    }
    if (audioProcessing_->SetNsStatus(processing, voe::kNsUnchanged) == -1) {
        Throw("Can't SetNSStatus");
    }
    if (audioProcessing_->SetAgcStatus(agc, voe::kAgcUnchanged) == -1) {
        Throw("Can't SetAGCStatus");
    }
}

VoiceEngine::~VoiceEngine() {
    ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::trace)
        << "VoiceEngine::~VoiceEngine, Terminating voice engine";
    // Terminate runs with the trace receiver still attached, so its lines can be logged, and the
    // receiver is detached whatever the result. A failure is logged and not thrown, because an
    // exception leaving a destructor ends the program.
    const int result = base_->Terminate();
    module_.SetVoiceEngineTraceCallback(nullptr);
    if (result == -1) {
        ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::error)
            << "Can't call Terminate: " << GetLastError();
    }
}

std::unique_ptr<VoiceChannel> VoiceEngine::CreateChannel(const std::string& localAddress) {
    ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::debug) << "VoiceEngine::CreateChannel";
    // shared_from_this needs this engine to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    return std::make_unique<VoiceChannel>(shared_from_this(), localAddress);
}

// The error code is read at the moment of the throw, so call this straight after the failed call,
// before any other engine call.
void VoiceEngine::Throw(const char* what) const { throw GipsException(what, GetLastError()); }

int VoiceEngine::GetLastError() const { return base_->LastError(); }

std::uint16_t VoiceEngine::InitRecPort(const std::function<int(std::uint16_t)>& bind,
                                       const std::function<int()>& error) {
    // The choice of port is left to ports_; both callbacks are passed on unchanged, and only the
    // result is logged here.
    const std::uint16_t port = ports_.InitRecPort(bind, error);
    ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::debug)
        << "VoiceEngine::InitRecPort, got port " << port;
    return port;
}

void VoiceEngine::SetSoundDevices(const ISoundSettings::DeviceIndices& indices,
                                  const ISoundSettings::DeviceNames& names) {
    voe::AudioLayers layer{};
    // The layer is read for the log alone; failing to read it does not stop the change of devices.
    if (hardware_->GetAudioDeviceLayer(layer) == 0) {
        ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::debug)
            << "VoiceEngine::SetSoundDevices, Using Audio Device Layer " << static_cast<int>(layer);
    } else {
        ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::error)
            << "VoiceEngine::SetSoundDevices, Failed to read Audio Device Layer";
    }

    // Describes one direction of sound through member pointers, so that a single loop serves
    // playout and recording. wanted refers into the caller's names, so an entry must not outlive
    // the call.
    struct Direction {
        int (voe::VoEHardware::*count)(int&);
        int (voe::VoEHardware::*name)(int, char*, char*);
        const std::wstring& wanted;
        const char* countError;
        const char* nameError;
        const char* setError;
        bool playout;
    };
    const Direction directions[] = {
        {&voe::VoEHardware::GetNumOfPlayoutDevices, &voe::VoEHardware::GetPlayoutDeviceName,
         names.output, "Can't GetNumOfPlayoutDevices", "Can't GetPlayoutDeviceName",
         "Can't SetSoundDevices", true},
        {&voe::VoEHardware::GetNumOfRecordingDevices, &voe::VoEHardware::GetRecordingDeviceName,
         names.input, "Can't GetNumOfRecordingDevices", "Can't GetRecordingDeviceName",
         "Can't SetRecordingDevice", false},
    };
    voe::VoEHardware& hw = *hardware_;
    // Playout comes first. If it throws, the recording device and the environment are left as they
    // were.
    for (const Direction& d : directions) {
        int count = 0;
        if ((hw.*d.count)(count) == -1) {
            Throw(d.countError);
        }
        // The first listed device that matches is set and ends the search. If none matches, the
        // loop runs out without an error and this direction gets no new device.
        for (int i = 0; i < count; ++i) {
            char name[128] = {};
            if ((hw.*d.name)(i, name, nullptr) == -1) {
                Throw(d.nameError);
            }
            if (!NameMatches(orlisk::Utf8ToWideString(name), d.wanted)) {
                continue;
            }
            const int set = d.playout ? hw.SetPlayoutDevice(i) : hw.SetRecordingDevice(i, true);
            if (set == -1) {
                Throw(d.setError);
            }
            break;
        }
    }

    try {
        // The engine is matched by name above, but the environment takes the indices as given. A
        // std::exception from it is only logged, so the devices already set in the engine stay in
        // use.
        environment_->SetSoundDevices(indices.input, indices.output);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_voiceEngineChannel, orlisk::sev::error)
            << "VoiceEngine::SetSoundDevices, Exception caught: " << e.what();
    }
}

int VoiceEngine::GetSpeechInputLevel() const {
    unsigned int level = 0;
    // A failure throws, so a returned 0 is a level the engine reported and not a sign of an error.
    if (volume_->GetSpeechInputLevel(level) == -1) {
        Throw("Can't GetSpeechInputLevel");
    }
    return static_cast<int>(level);
}

}  // namespace mdl
