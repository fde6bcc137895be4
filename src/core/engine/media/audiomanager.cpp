#include "engine/media/audiomanager.h"

#include <boost/signals2/signal.hpp>

#include "engine/media/imediamodule.h"
#include "engine/media/mediamodule.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "platform/audio/linecontrol.h"
#include "platform/audio/mixerexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_audioManagerChannel(L"engine");

const wchar_t* const kProfileKey = L"/Audio/Profile";
const wchar_t* const kSystemDefaultDevice = L"System default device";

// The platform's devices of one direction; a listing that fails counts as no devices, and so
// does a process without the media module (the loader logged why).
wave::DeviceList ListDevices(bool output) {
    IMediaModule* media = MediaModule::Get();
    if (media == nullptr) return {};
    try {
        return output ? media->GetOutputDevices() : media->GetInputDevices();
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::CheckSoundDevices: Can't get soundDevicesToUse_ " << e.what();
        return {};
    }
}

// The first device of that name, else the lowest index, else 0 for an empty list.
int LookUp(const wave::DeviceList& devices, const std::wstring& name) {
    for (const auto& [index, deviceName] : devices) {
        if (deviceName == name) {
            return index;
        }
    }
    return devices.empty() ? 0 : devices.begin()->first;
}

std::wstring NameAt(const wave::DeviceList& devices, int index) {
    const auto it = devices.find(index);
    return it == devices.end() ? std::wstring() : it->second;
}

template <class Signal, class Slot>
ISoundSettings::Connection Connect(Signal& signal, Slot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}

bool operator==(const ISoundSettings::DeviceIndices& a, const ISoundSettings::DeviceIndices& b) {
    return a.input == b.input && a.output == b.output && a.ringer == b.ringer;
}

bool operator==(const ISoundSettings::DeviceNames& a, const ISoundSettings::DeviceNames& b) {
    return a.input == b.input && a.output == b.output && a.ringer == b.ringer;
}

}  // namespace

struct AudioManager::Signals {
    boost::signals2::signal<void(bool)> micMute;
    boost::signals2::signal<void(bool)> speakerMute;
    boost::signals2::signal<void(int)> speakerVolume;
    boost::signals2::signal<void()> devicesChanged;
    boost::signals2::signal<void(bool)> soundExists;
    boost::signals2::signal<void()> checked;
};

AudioManager::AudioManager(std::weak_ptr<ISettingsManager> settings)
    : settings_(std::move(settings)), signals_(std::make_unique<Signals>()) {
    if (const auto store = settings_.lock()) {
        for (const wchar_t* key : {kProfileKey, L"/Audio/Speaker", L"/Audio/Headset"}) {
            settingConnections_.push_back(
                store->ConnectSettingChanged(key, [this] { OnSettingChanged(); }));
        }
    }
    ReadProfileDevices(GetAudioProfile());
    // Listing the devices loads the media module and asks the sound server: the start's window
    // is shown first.
    firstCheck_ = std::make_unique<AsyncExec>([this] { EnsureChecked(); }, AsyncExec::kNextTurn);
    deviceCheckTimer_ =
        std::make_unique<AsyncExec>([this] { CheckSoundDevices(); }, kDeviceCheckIntervalMs, false);
}

AudioManager::~AudioManager() {
    firstCheck_.reset();
    micMuteNotice_.reset();
    deviceCheckTimer_.reset();
    lineConnections_.clear();
    speakerLineControl_.reset();
    micLineControl_.reset();
    settingConnections_.clear();
}

int AudioManager::GetAudioProfile() const {
    const auto store = settings_.lock();
    const std::wstring profile = store ? store->GetString(kProfileKey, L"Speaker") : L"Speaker";
    return profile == L"Speaker" ? 0 : 1;
}

ISoundSettings::Connection AudioManager::ConnectSpeakerVolumeChanged(
    std::function<void(int)> slot) {
    return Connect(signals_->speakerVolume, std::move(slot));
}

ISoundSettings::Connection AudioManager::ConnectMicMuteChanged(std::function<void(bool)> slot) {
    return Connect(signals_->micMute, std::move(slot));
}

ISoundSettings::Connection AudioManager::ConnectSpeakerMuteChanged(std::function<void(bool)> slot) {
    return Connect(signals_->speakerMute, std::move(slot));
}

ISoundSettings::Connection AudioManager::ConnectSoundDevicesChanged(std::function<void()> slot) {
    return Connect(signals_->devicesChanged, std::move(slot));
}

ISoundSettings::Connection AudioManager::ConnectSoundExistsChanged(std::function<void(bool)> slot) {
    return Connect(signals_->soundExists, std::move(slot));
}

ISoundSettings::Connection AudioManager::WhenDevicesChecked(std::function<void()> slot) {
    if (checked_) {
        slot();
        return {};
    }
    return Connect(signals_->checked, std::move(slot));
}

bool AudioManager::GetSoundExists() {
    EnsureChecked();
    return soundExists_;
}

ISoundSettings::DeviceIndices AudioManager::GetSoundDeviceIndices() {
    EnsureChecked();
    return indices_;
}

ISoundSettings::DeviceNames AudioManager::GetSoundDeviceNames() {
    EnsureChecked();
    return soundDevicesToUse_;
}

void AudioManager::EnsureChecked() {
    if (!checked_) CheckSoundDevices();
}

void AudioManager::ReadProfileDevices(int profile) {
    const std::wstring prefix = profile == 1 ? L"/Audio/Headset" : L"/Audio/Speaker";
    const auto store = settings_.lock();
    const auto read = [&store](const std::wstring& key) {
        return store ? store->GetString(key, kSystemDefaultDevice) : kSystemDefaultDevice;
    };
    configured_.ringer = read(prefix + L"/RingerDevice");
    configured_.output = read(prefix + L"/OutputDevice");
    configured_.input = read(prefix + L"/InputDevice");
}

void AudioManager::CheckSoundDevices() {
    const bool first = !checked_;
    checked_ = true;
    firstCheck_.reset();
    const DeviceIndices previousIndices = indices_;
    const DeviceNames previousNames = soundDevicesToUse_;
    const bool previousExists = soundExists_;

    const wave::DeviceList inputs = ListDevices(false);
    const wave::DeviceList outputs = ListDevices(true);
    indices_ = {LookUp(inputs, configured_.input), LookUp(outputs, configured_.output),
                LookUp(outputs, configured_.ringer)};
    soundDevicesToUse_ = {NameAt(inputs, indices_.input), NameAt(outputs, indices_.output),
                          NameAt(outputs, indices_.ringer)};
    soundExists_ = inputs.count(indices_.input) != 0 && outputs.count(indices_.output) != 0;

    const bool existsChanged = soundExists_ != previousExists;
    const bool devicesChanged =
        !(indices_ == previousIndices) || !(soundDevicesToUse_ == previousNames);
    if (existsChanged || devicesChanged) {
        // Devices found again under new indices (the sound server renumbered them) are still the
        // user's devices: their mute stays as the user set it.
        const bool sameDevices = previousExists && soundExists_ &&
                                 soundDevicesToUse_.input == previousNames.input &&
                                 soundDevicesToUse_.output == previousNames.output;
        UpdateLineControls(sameDevices);
    }
    // The first check has no earlier state to differ from: it is told through `checked` alone.
    if (existsChanged && !first) {
        signals_->soundExists(soundExists_);
    }
    if (devicesChanged && !first) {
        signals_->devicesChanged();
    }
    if (first) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::info)
            << L"AudioManager::CheckSoundDevices: first check, sound "
            << (soundExists_ ? L"present" : L"missing");
        signals_->checked();
    }
}

void AudioManager::UpdateLineControls(bool keepMute) {
    const bool micWasMuted = micMute_;
    const bool speakerWasMuted = speakerMute_;
    speakerMute_ = false;
    lineConnections_.clear();
    speakerLineControl_.reset();
    micLineControl_.reset();
    if (soundExists_) {
        CreateMicLineControl(keepMute && micWasMuted);
        CreateSpeakerLineControl(keepMute && speakerWasMuted);
    }
    micMute_ = keepMute && micWasMuted;
    micMute_ = GetMicMute();
}

void AudioManager::CreateMicLineControl(bool muted) {
    try {
        // Only with devices listed, so the media module is there.
        micLineControl_ = MediaModule::Require().CreateLineControl(false, indices_.input);
        lineConnections_.emplace_back(micLineControl_->MuteChanged.connect([this](bool mute) {
            micMute_ = mute;
            signals_->micMute(mute);
        }));
        SetMicMute(muted);
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::CreateMicLineControl: Can't create mic line control " << e.what();
    }
}

void AudioManager::CreateSpeakerLineControl(bool muted) {
    try {
        speakerLineControl_ = MediaModule::Require().CreateLineControl(true, indices_.output);
        lineConnections_.emplace_back(speakerLineControl_->VolumeChanged.connect(
            [this](int volume) { signals_->speakerVolume(volume); }));
        lineConnections_.emplace_back(speakerLineControl_->MuteChanged.connect([this](bool mute) {
            speakerMute_ = mute;
            signals_->speakerMute(mute);
        }));
        SetSpeakerMute(muted);
        signals_->speakerVolume(speakerLineControl_->GetVolume());
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::CreateSpeakerLineControl: Can't create speaker line line "
            << e.what();
    }
}

void AudioManager::OnSettingChanged() {
    ReadProfileDevices(GetAudioProfile());
    // The first check, still to come, takes the new names and unmutes its devices.
    if (!checked_) return;
    CheckSoundDevices();
    try {
        SetMicMute(false);
    } catch (const MixerException&) {
        // A change of profile or device unmutes where it can; nothing more to do.
    }
}

bool AudioManager::GetMicMute() {
    EnsureChecked();
    try {
        if (micLineControl_ && micLineControl_->IsValid()) {
            micMute_ = micLineControl_->GetMute();
        }
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::GetMicMute: Can't get mic mute state: " << e.what();
    }
    return micMute_;
}

void AudioManager::SetMicMute(bool muted) {
    EnsureChecked();
    try {
        if (micLineControl_ && micLineControl_->IsValid()) {
            // The control's notification raises the signal; the state is the user's at once, so
            // that a renumbering check right after keeps it.
            micLineControl_->SetMute(muted);
            micMute_ = muted;
            return;
        }
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::SetMicMute, Can't SetMute on mic line control " << e.what();
    }
    if (muted == micMute_) {
        return;
    }
    micMute_ = muted;
    // Without a control the change is only ours; it is announced shortly after, and a newer
    // change replaces a notice still pending.
    micMuteNotice_ =
        std::make_unique<AsyncExec>([this, muted] { signals_->micMute(muted); }, 0, true);
}

bool AudioManager::GetSpeakerMute() {
    EnsureChecked();
    try {
        if (!speakerLineControl_ || !speakerLineControl_->IsValid()) {
            return false;
        }
        speakerMute_ = speakerLineControl_->GetMute();
        return speakerMute_;
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::GetSpeakerMute: Can't get speaker mute state: " << e.what();
        throw;
    }
}

void AudioManager::SetSpeakerMute(bool muted) {
    EnsureChecked();
    try {
        if (speakerLineControl_ && speakerLineControl_->IsValid()) {
            speakerLineControl_->SetMute(muted);
            speakerMute_ = muted;
        }
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::SetSpeakerMute: " << e.what();
    }
}

int AudioManager::GetSpeakerVolume() {
    EnsureChecked();
    if (!speakerLineControl_) {
        return 0;
    }
    try {
        return speakerLineControl_->GetVolume();
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::GetSpeakerVolume: Can't get speaker volume: " << e.what();
        throw;
    }
}

void AudioManager::SetSpeakerVolume(int volume) {
    EnsureChecked();
    if (!speakerLineControl_) {
        return;
    }
    try {
        speakerLineControl_->SetVolume(volume);
    } catch (const MixerException& e) {
        ORLISK_LOG(g_audioManagerChannel, orlisk::sev::warning)
            << L"AudioManager::SetSpeakerVolume: " << e.what();
        throw;
    }
}

}  // namespace mdl
