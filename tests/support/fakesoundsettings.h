/*
 * Keeps sound state in public fields that a test writes directly, and reports changes through
 * public signals. A setter stores its value and then fires its signal on the caller's stack, while
 * writing a field notifies no one. The device getters first complete a pending device check, which
 * releases the slots waiting for it.
 */
#pragma once

#include <memory>
#include <stdexcept>

#include <boost/signals2/signal.hpp>

#include "engine/media/isoundsettings.h"

namespace testsupport {

// Sound settings a test sets and changes; the setters raise the signals the audio manager would,
// and `broken` makes the mixer reads fail.
class FakeSoundSettings final : public mdl::ISoundSettings {
public:
    int profile = 0;
    int volume = 0;
    bool speakerMute = false;
    bool micMute = false;
    bool exists = true;
    bool broken = false;
    // Whether the devices count as checked; when not, the first getter checks them.
    bool checked = true;
    DeviceIndices indices;
    DeviceNames names;

    boost::signals2::signal<void(int)> volumeChanged;
    boost::signals2::signal<void(bool)> micMuteChanged;
    boost::signals2::signal<void(bool)> speakerMuteChanged;
    // No method here fires this signal or existsChanged; a test changes the fields and then raises
    // the signal itself.
    boost::signals2::signal<void()> devicesChanged;
    boost::signals2::signal<void(bool)> existsChanged;
    boost::signals2::signal<void()> devicesChecked;

    int GetAudioProfile() const override { return profile; }
    Connection ConnectSpeakerVolumeChanged(std::function<void(int)> slot) override {
        return Hold(volumeChanged.connect(slot));
    }
    Connection ConnectMicMuteChanged(std::function<void(bool)> slot) override {
        return Hold(micMuteChanged.connect(slot));
    }
    Connection ConnectSpeakerMuteChanged(std::function<void(bool)> slot) override {
        return Hold(speakerMuteChanged.connect(slot));
    }
    Connection ConnectSoundDevicesChanged(std::function<void()> slot) override {
        return Hold(devicesChanged.connect(slot));
    }
    Connection ConnectSoundExistsChanged(std::function<void(bool)> slot) override {
        return Hold(existsChanged.connect(slot));
    }
    Connection WhenDevicesChecked(std::function<void()> slot) override {
        // A pending slot stays connected only while the returned connection is held; once checked,
        // the slot runs before this returns and the connection is empty.
        if (!checked) return Hold(devicesChecked.connect(slot));
        slot();
        return {};
    }
    bool DevicesChecked() const override { return checked; }
    void Check() {
        if (checked) return;
        // Set before the signal fires, so a slot that calls a device getter re-enters Check and
        // returns at once instead of recursing.
        checked = true;
        devicesChecked();
    }

    void SetSpeakerVolume(int value) override {
        // Stored first, so a slot that reads the volume back sees the new value; setting an equal
        // value still notifies.
        volume = value;
        volumeChanged(value);
    }
    int GetSpeakerVolume() override { return Read(volume); }
    void SetSpeakerMute(bool muted) override {
        speakerMute = muted;
        speakerMuteChanged(muted);
    }
    bool GetSpeakerMute() override { return Read(speakerMute); }
    bool GetMicMute() override { return Read(micMute); }
    void SetMicMute(bool muted) override {
        micMute = muted;
        micMuteChanged(muted);
    }
    bool GetSoundExists() override {
        // Runs before the field is read, so changes made by the waiting slots show in the result.
        Check();
        return exists;
    }
    DeviceIndices GetSoundDeviceIndices() override {
        Check();
        return indices;
    }
    DeviceNames GetSoundDeviceNames() override {
        Check();
        return names;
    }

private:
    static Connection Hold(boost::signals2::connection connection) {
        // The scoped connection disconnects when its last owner lets go, so a discarded result
        // unsubscribes immediately.
        return std::make_shared<boost::signals2::scoped_connection>(connection);
    }
    template <typename T>
    T Read(T value) const {
        // Only the volume and mute getters pass through here; setters and device getters still
        // work when broken is set.
        if (broken) throw std::runtime_error("the mixer is gone");
        return value;
    }
};

}  // namespace testsupport
