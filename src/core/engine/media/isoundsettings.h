#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

// The engine's view of the local sound hardware for the current audio profile (speaker or
// headset): the input, output and ringer devices to use, whether usable sound exists, and the
// system microphone mute, speaker mute and speaker volume. GUI (engine) thread only; slots are
// called there.
//
// The devices are first checked after start, on the loop's next turn: a window shown at start
// needs none of them. Every getter below that depends on the devices (all but the profile) and
// every setter makes that first check at once if it is still to come; a window that only shows
// the state waits for it through WhenDevicesChecked instead.
class ISoundSettings {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    struct DeviceIndices {
        int input = 0;
        int output = 0;
        int ringer = 0;
    };
    struct DeviceNames {
        std::wstring input;
        std::wstring output;
        std::wstring ringer;
    };

    virtual ~ISoundSettings() = default;

    // 0 speaker, 1 headset.
    virtual int GetAudioProfile() const = 0;
    virtual Connection ConnectSpeakerVolumeChanged(std::function<void(int)> slot) = 0;
    virtual Connection ConnectMicMuteChanged(std::function<void(bool)> slot) = 0;
    virtual Connection ConnectSpeakerMuteChanged(std::function<void(bool)> slot) = 0;
    virtual Connection ConnectSoundDevicesChanged(std::function<void()> slot) = 0;
    virtual Connection ConnectSoundExistsChanged(std::function<void(bool)> slot) = 0;
    // Runs `slot` once the first check is done: at once (no connection) when it is. That check
    // raises none of the change signals above.
    virtual Connection WhenDevicesChecked(std::function<void()> slot) = 0;
    // Whether the first check is done; asking makes no check.
    virtual bool DevicesChecked() const = 0;

    // Volume 0..255. The speaker getters and SetSpeakerVolume raise MixerException.
    virtual void SetSpeakerVolume(int volume) = 0;
    virtual int GetSpeakerVolume() = 0;
    virtual void SetSpeakerMute(bool muted) = 0;
    virtual bool GetSpeakerMute() = 0;
    virtual bool GetMicMute() = 0;
    virtual void SetMicMute(bool muted) = 0;

    virtual bool GetSoundExists() = 0;
    virtual DeviceIndices GetSoundDeviceIndices() = 0;
    virtual DeviceNames GetSoundDeviceNames() = 0;
};

}  // namespace mdl
