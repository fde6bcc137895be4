#include <cstdio>
#include <cstring>

#include <opus/opus.h>

#include "voiceengine/codecregistry.h"
#include "voiceengine/nullaudiodevice.h"
#include "voiceengine/pulseaudiodevice.h"
#include "voiceengine/realtimeaudioclock.h"
#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEBase: engine life and channel switches.
namespace voe {

VoEBase* VoEBase::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::Init(IAudioDevice* externalDevice, AudioProcessing* apm) {
    trace::Print(kTraceApiCall, "Init(device=%p)", static_cast<void*>(externalDevice));
    if (initialized_) {
        return 0;
    }
    if (apm != nullptr) {
        return Fail(kVeFuncNotSupported, "Init: external audio processing");
    }
    if (externalDevice == nullptr && layer_ != kAudioNull) {
        // Every sound layer is the sound server's here.
        ownedDevice_ = std::make_unique<PulseAudioDevice>();
        if (ownedDevice_->Init() == 0) {
            externalDevice = ownedDevice_.get();
        } else {
            trace::Print(kTraceWarning, "Init: no sound server; using the null device");
            ownedDevice_.reset();
        }
    }
    if (externalDevice == nullptr) {
        // Headless: silence on a real clock, so calls still send and receive.
        ownedClock_ = std::make_unique<RealTimeAudioClock>();
        ownedDevice_ = std::make_unique<NullAudioDevice>(*ownedClock_, 48000);
        externalDevice = ownedDevice_.get();
    }
    if (externalDevice->Init() != 0) {
        ownedDevice_.reset();
        ownedClock_.reset();
        return Fail(kVeAudioDeviceModuleError, "Init: audio device");
    }
    device_ = externalDevice;
    playoutRateHz_ = device_->PlayoutSampleRate();
    recordingRateHz_ = device_->RecordingSampleRate();
    feedbackTone_.SetRate(playoutRateHz_);
    device_->RegisterAudioCallback(this);
    StartWorker();
    initialized_ = true;
    return 0;
}

int VoiceEngineImpl::Terminate() {
    trace::Print(kTraceApiCall, "Terminate");
    if (!initialized_) {
        return 0;
    }
    device_->StopRecording();
    device_->StopPlayout();
    device_->RegisterAudioCallback(nullptr);
    StopWorker();
    channels_.RemoveAll();
    device_->Terminate();
    device_ = nullptr;
    ownedDevice_.reset();
    ownedClock_.reset();
    initialized_ = false;
    return 0;
}

int VoiceEngineImpl::CreateChannel() {
    trace::Print(kTraceApiCall, "CreateChannel");
    if (!initialized_) {
        return Fail(kVeNotInited, "CreateChannel");
    }
    const int id = channels_.FreeId();
    if (id < 0) {
        return Fail(kVeTooManyChannels, "CreateChannel");
    }
    auto channel = std::make_unique<Channel>(id, static_cast<std::uint32_t>(random_()),
                                             static_cast<std::uint16_t>(random_()),
                                             static_cast<std::uint32_t>(random_()), playoutRateHz_);
    // A send codec from the start (the first listed one), so a channel is usable at once.
    for (const auto& entry : CodecRegistry::Instance().Entries()) {
        if (entry.kind == CodecEntry::Kind::kSpeech) {
            if (auto encoder = entry.makeEncoder(entry.inst)) {
                channel->Sender().SetEncoder(std::move(encoder), nullptr, entry.inst,
                                             recordingRateHz_);
                break;
            }
        }
    }
    channels_.Insert(std::move(channel));
    trace::Print(kTraceStateInfo, "channel %d created", id);
    return id;
}

int VoiceEngineImpl::DeleteChannel(int channel) {
    trace::Print(kTraceApiCall, "DeleteChannel(%d)", channel);
    if (ChannelFor(channel, "DeleteChannel") == nullptr) {
        return -1;
    }
    channels_.Remove(channel);
    UpdateDevice();
    return 0;
}

int VoiceEngineImpl::StartReceive(int channel) {
    trace::Print(kTraceApiCall, "StartReceive(%d)", channel);
    Channel* c = ChannelFor(channel, "StartReceive");
    if (c == nullptr) {
        return -1;
    }
    c->Receiver().SetReceiving(true);
    return 0;
}

int VoiceEngineImpl::StopReceive(int channel) {
    trace::Print(kTraceApiCall, "StopReceive(%d)", channel);
    Channel* c = ChannelFor(channel, "StopReceive");
    if (c == nullptr) {
        return -1;
    }
    c->Receiver().SetReceiving(false);
    return 0;
}

int VoiceEngineImpl::StartPlayout(int channel) {
    trace::Print(kTraceApiCall, "StartPlayout(%d)", channel);
    Channel* c = ChannelFor(channel, "StartPlayout");
    if (c == nullptr) {
        return -1;
    }
    c->SetPlaying(true);
    UpdateDevice();
    if (!device_->Playing()) {
        c->SetPlaying(false);
        return Fail(kVeCannotStartPlayout, "StartPlayout");
    }
    return 0;
}

int VoiceEngineImpl::StopPlayout(int channel) {
    trace::Print(kTraceApiCall, "StopPlayout(%d)", channel);
    Channel* c = ChannelFor(channel, "StopPlayout");
    if (c == nullptr) {
        return -1;
    }
    c->SetPlaying(false);
    UpdateDevice();
    return 0;
}

int VoiceEngineImpl::StartSend(int channel) {
    trace::Print(kTraceApiCall, "StartSend(%d)", channel);
    Channel* c = ChannelFor(channel, "StartSend");
    if (c == nullptr) {
        return -1;
    }
    if (!c->Sender().HasTransport()) {
        return Fail(kVeNoExternalTransport, "StartSend");
    }
    c->Sender().SetSending(true);
    UpdateDevice();
    if (!device_->Recording()) {
        c->Sender().SetSending(false);
        return Fail(kVeCannotStartRecording, "StartSend");
    }
    return 0;
}

int VoiceEngineImpl::StopSend(int channel) {
    trace::Print(kTraceApiCall, "StopSend(%d)", channel);
    Channel* c = ChannelFor(channel, "StopSend");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetSending(false);
    UpdateDevice();
    return 0;
}

int VoiceEngineImpl::GetVersion(char version[1024]) {
    if (version == nullptr) {
        return Fail(kVeInvalidArgument, "GetVersion");
    }
    std::snprintf(version, 1024,
                  "Dialcraft voice engine %s (codecs: G.711 ours, G.722 spandsp, %s; jitter "
                  "buffer and resampler: speexdsp)",
                  VOE_VERSION, opus_get_version_string());
    return 0;
}

}  // namespace voe
