#pragma once

#include <memory>
#include <vector>

#include "engine/core/isettingsmanager.h"
#include "engine/media/isoundsettings.h"

namespace wave {
class DeviceList;
class LineControl;
}  // namespace wave

namespace mdl {

class AsyncExec;
class ISettingsManager;

// The sound settings of the process: reads the profile's configured device names from the
// settings store, maps them to the platform's devices (a name no device has selects the lowest
// index), and drives the system mute and volume through the platform's line controls. Devices
// are first checked on the loop's turn after construction (or sooner by a caller that needs them,
// see ISoundSettings), then every 10 s and after every change under "/Audio/Profile",
// "/Audio/Speaker" and "/Audio/Headset". Owned by the engine facade for the life of the process;
// created, used and destroyed on the GUI thread, whose event loop runs its timers.
class AudioManager final : public ISoundSettings {
public:
    static constexpr int kDeviceCheckIntervalMs = 10000;

    // The settings store must outlive this object.
    explicit AudioManager(std::weak_ptr<ISettingsManager> settings);
    ~AudioManager() override;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    int GetAudioProfile() const override;
    Connection ConnectSpeakerVolumeChanged(std::function<void(int)> slot) override;
    Connection ConnectMicMuteChanged(std::function<void(bool)> slot) override;
    Connection ConnectSpeakerMuteChanged(std::function<void(bool)> slot) override;
    Connection ConnectSoundDevicesChanged(std::function<void()> slot) override;
    Connection ConnectSoundExistsChanged(std::function<void(bool)> slot) override;
    Connection WhenDevicesChecked(std::function<void()> slot) override;
    bool DevicesChecked() const override { return checked_; }

    void SetSpeakerVolume(int volume) override;
    int GetSpeakerVolume() override;
    void SetSpeakerMute(bool muted) override;
    bool GetSpeakerMute() override;
    bool GetMicMute() override;
    void SetMicMute(bool muted) override;

    bool GetSoundExists() override;
    DeviceIndices GetSoundDeviceIndices() override;
    DeviceNames GetSoundDeviceNames() override;

    // Looks the configured names up in the platform's lists; recreates the line controls and
    // raises the signals when the devices in use changed (the first check: WhenDevicesChecked).
    void CheckSoundDevices();

private:
    struct Signals;

    // Reads the profile's device names (0 speaker, 1 headset).
    void ReadProfileDevices(int profile);
    void EnsureChecked();

    // `keepMute`: the same devices were found again, so the user's mute stays as it was;
    // otherwise the new devices start unmuted.
    void UpdateLineControls(bool keepMute);
    void CreateMicLineControl(bool muted);
    void CreateSpeakerLineControl(bool muted);
    void OnSettingChanged();

    std::weak_ptr<ISettingsManager> settings_;
    std::vector<ISettingsManager::Connection> settingConnections_;
    std::unique_ptr<Signals> signals_;
    std::unique_ptr<wave::LineControl> micLineControl_;
    std::unique_ptr<wave::LineControl> speakerLineControl_;
    std::vector<boost::signals2::scoped_connection> lineConnections_;
    DeviceNames configured_;
    DeviceNames soundDevicesToUse_;
    DeviceIndices indices_;
    bool micMute_ = false;
    // The speaker mute as the control last reported it; a control whose device is gone cannot
    // be asked any more.
    bool speakerMute_ = false;
    std::unique_ptr<AsyncExec> micMuteNotice_;
    std::unique_ptr<AsyncExec> firstCheck_;
    std::unique_ptr<AsyncExec> deviceCheckTimer_;
    bool checked_ = false;
    bool soundExists_ = false;
};

}  // namespace mdl
