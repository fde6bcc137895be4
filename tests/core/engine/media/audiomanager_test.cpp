// The sound settings against a private PulseAudio server: devices chosen by name per profile,
// the lowest device for an unknown name, mute and volume through the line controls, a device
// plugged in while running, and the user's mute kept when the same devices are found again.
#include "engine/media/audiomanager.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <vector>

#include "audiotestenvironment.h"
#include "engine/core/settingschangeset.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/sounddevices.h"
#include "platform/linux/glibeventloop.h"
#include "support/memorysettingsmanager.h"

using namespace std::chrono_literals;
using audiotest::ScopedModule;

namespace mdl {
namespace {

int IndexOf(const wave::DeviceList& devices, const std::wstring& name) {
    for (const auto& [index, deviceName] : devices) {
        if (deviceName == name) {
            return index;
        }
    }
    return -1;
}

bool Await(const std::function<bool()>& done) { return audiotest::Loop().RunUntil(done, 10s); }

// Runs the loop for a while, for checks that something does not happen.
void Idle(std::chrono::milliseconds duration) {
    audiotest::Loop().RunUntil([] { return false; }, duration);
}

bool AwaitDevice(bool output, const std::wstring& name, bool present = true) {
    return Await([&] {
        const auto devices = output ? wave::GetOutputDevices() : wave::GetInputDevices();
        return (IndexOf(devices, name) >= 0) == present;
    });
}

std::unique_ptr<ScopedModule> Sink(const std::string& name) {
    return std::make_unique<ScopedModule>("module-null-sink sink_name=" + name +
                                          " sink_properties=device.description=" + name);
}

std::unique_ptr<ScopedModule> Source(const std::string& name) {
    return std::make_unique<ScopedModule>("module-null-source source_name=" + name +
                                          " description=" + name);
}

// Whether the server reports the named sink or source muted.
bool ServerMuted(const std::string& kind, const std::string& name) {
    return audiotest::Pactl("get-" + kind + "-mute " + name).find("yes") != std::string::npos;
}

// A speaker profile and a headset profile, each with its own devices, and what the manager
// signalled.
struct AudioManagerTest : ::testing::Test {
    AudioManagerTest() {
        settings->Seed(L"/Audio/Speaker/InputDevice", L"SpeakerMic");
        settings->Seed(L"/Audio/Speaker/OutputDevice", L"SpeakerOut");
        settings->Seed(L"/Audio/Speaker/RingerDevice", L"HeadsetOut");
        settings->Seed(L"/Audio/Headset/InputDevice", L"HeadsetMic");
        settings->Seed(L"/Audio/Headset/OutputDevice", L"HeadsetOut");
        settings->Seed(L"/Audio/Headset/RingerDevice", L"SpeakerOut");
    }

    // The device lists are a process-wide cache that follows the server through the loop: the
    // next test must not find this test's devices in it.
    ~AudioManagerTest() override {
        manager.reset();
        speakerMic.reset();
        speakerOut.reset();
        headsetMic.reset();
        headsetOut.reset();
        for (const wchar_t* name : {L"SpeakerMic", L"HeadsetMic"}) {
            EXPECT_TRUE(AwaitDevice(false, name, false));
        }
        for (const wchar_t* name : {L"SpeakerOut", L"HeadsetOut"}) {
            EXPECT_TRUE(AwaitDevice(true, name, false));
        }
    }

    void LoadAll() {
        speakerMic = Source("SpeakerMic");
        speakerOut = Sink("SpeakerOut");
        headsetMic = Source("HeadsetMic");
        headsetOut = Sink("HeadsetOut");
        ASSERT_TRUE(AwaitDevice(false, L"HeadsetMic") && AwaitDevice(true, L"HeadsetOut") &&
                    AwaitDevice(false, L"SpeakerMic") && AwaitDevice(true, L"SpeakerOut"));
    }

    void Create() {
        manager = std::make_unique<AudioManager>(settings);
        connections.push_back(
            manager->ConnectMicMuteChanged([this](bool m) { micMutes.push_back(m); }));
        connections.push_back(manager->ConnectSoundDevicesChanged([this] { ++devicesChanged; }));
        connections.push_back(
            manager->ConnectSoundExistsChanged([this](bool e) { existsChanges.push_back(e); }));
    }

    void SetSetting(const std::wstring& key, const std::wstring& value) {
        SettingsChangeSet changes(*settings, 0);
        changes.SetString(key, value);
    }

    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::unique_ptr<ScopedModule> speakerMic, speakerOut, headsetMic, headsetOut;
    std::unique_ptr<AudioManager> manager;
    std::vector<ISoundSettings::Connection> connections;
    std::vector<bool> micMutes;
    int devicesChanged = 0;
    std::vector<bool> existsChanges;
};

TEST_F(AudioManagerTest, DevicesFollowTheProfileByName) {
    LoadAll();
    Create();
    EXPECT_EQ(manager->GetAudioProfile(), 0);
    EXPECT_TRUE(manager->GetSoundExists());
    auto names = manager->GetSoundDeviceNames();
    EXPECT_EQ(names.input, L"SpeakerMic");
    EXPECT_EQ(names.output, L"SpeakerOut");
    EXPECT_EQ(names.ringer, L"HeadsetOut");
    const auto indices = manager->GetSoundDeviceIndices();
    EXPECT_EQ(indices.input, IndexOf(wave::GetInputDevices(), L"SpeakerMic"));
    EXPECT_EQ(indices.ringer, IndexOf(wave::GetOutputDevices(), L"HeadsetOut"));

    // Any text but "Speaker" is the headset profile, and switching takes effect at once.
    devicesChanged = 0;
    SetSetting(L"/Audio/Profile", L"headset");
    EXPECT_EQ(manager->GetAudioProfile(), 1);
    names = manager->GetSoundDeviceNames();
    EXPECT_EQ(names.input, L"HeadsetMic");
    EXPECT_EQ(names.output, L"HeadsetOut");
    EXPECT_EQ(names.ringer, L"SpeakerOut");
    EXPECT_EQ(devicesChanged, 1);

    // Editing a device of the profile in use applies it too.
    SetSetting(L"/Audio/Headset/InputDevice", L"SpeakerMic");
    EXPECT_EQ(manager->GetSoundDeviceNames().input, L"SpeakerMic");
    EXPECT_EQ(devicesChanged, 2);
}

// The devices are first checked on the loop's next turn, so that the window shown at start does
// not wait for the sound server. Whatever needs them sooner checks them at once; a setting
// changed before is taken by that check, and a mute set through it stays.
TEST_F(AudioManagerTest, TheFirstCheckWaitsForTheLoopUnlessSomethingNeedsItSooner) {
    LoadAll();
    const struct {
        const char* asked;
        std::function<void(AudioManager&)> ask;
        bool checkedAtOnce;
        const wchar_t* input;
        bool micMuted;
    } cases[] = {
        {"nothing", [](AudioManager&) {}, false, L"SpeakerMic", false},
        {"a profile change", [this](AudioManager&) { SetSetting(L"/Audio/Profile", L"Headset"); },
         false, L"HeadsetMic", false},
        {"the device names", [](AudioManager& m) { m.GetSoundDeviceNames(); }, true, L"SpeakerMic",
         false},
        {"the device indices", [](AudioManager& m) { m.GetSoundDeviceIndices(); }, true,
         L"SpeakerMic", false},
        {"whether there is sound", [](AudioManager& m) { m.GetSoundExists(); }, true, L"SpeakerMic",
         false},
        {"the microphone's mute", [](AudioManager& m) { m.GetMicMute(); }, true, L"SpeakerMic",
         false},
        {"the speaker's mute", [](AudioManager& m) { m.GetSpeakerMute(); }, true, L"SpeakerMic",
         false},
        {"the volume", [](AudioManager& m) { m.GetSpeakerVolume(); }, true, L"SpeakerMic", false},
        {"a microphone mute", [](AudioManager& m) { m.SetMicMute(true); }, true, L"SpeakerMic",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        SetSetting(L"/Audio/Profile", L"Speaker");
        audiotest::Pactl("set-source-mute SpeakerMic 0");
        Create();
        devicesChanged = 0;
        existsChanges.clear();
        int told = 0;
        connections.push_back(manager->WhenDevicesChecked([&told] { ++told; }));
        c.ask(*manager);
        EXPECT_EQ(manager->DevicesChecked(), c.checkedAtOnce);
        EXPECT_EQ(told, c.checkedAtOnce ? 1 : 0);

        ASSERT_TRUE(Await([&] { return manager->DevicesChecked(); }));
        EXPECT_EQ(told, 1);
        EXPECT_EQ(manager->GetSoundDeviceNames().input, c.input);
        EXPECT_TRUE(manager->GetSoundExists());
        // There was nothing known before the first check for it to change.
        EXPECT_EQ(devicesChanged, 0);
        EXPECT_TRUE(existsChanges.empty());
        EXPECT_EQ(manager->GetMicMute(), c.micMuted);
        EXPECT_TRUE(Await([&] { return ServerMuted("source", "SpeakerMic") == c.micMuted; }));
        // Once checked, a slot is run at once.
        int toldLater = 0;
        EXPECT_FALSE(manager->WhenDevicesChecked([&toldLater] { ++toldLater; }));
        EXPECT_EQ(toldLater, 1);
        connections.clear();
        manager.reset();
    }
}

TEST_F(AudioManagerTest, UnknownNameSelectsTheLowestDevice) {
    LoadAll();
    settings->Seed(L"/Audio/Speaker/InputDevice", L"System default device");
    settings->Seed(L"/Audio/Speaker/RingerDevice", L"Gone");
    Create();
    const auto inputs = wave::GetInputDevices();
    const auto outputs = wave::GetOutputDevices();
    EXPECT_EQ(manager->GetSoundDeviceIndices().input, inputs.begin()->first);
    EXPECT_EQ(manager->GetSoundDeviceNames().input, inputs.begin()->second);
    EXPECT_EQ(manager->GetSoundDeviceNames().ringer, outputs.begin()->second);
    EXPECT_TRUE(manager->GetSoundExists());
}

TEST_F(AudioManagerTest, MuteAndVolumeGoThroughTheLineControls) {
    LoadAll();
    Create();
    std::vector<bool> speakerMutes;
    std::vector<int> volumes;
    connections.push_back(
        manager->ConnectSpeakerMuteChanged([&](bool m) { speakerMutes.push_back(m); }));
    connections.push_back(
        manager->ConnectSpeakerVolumeChanged([&](int v) { volumes.push_back(v); }));

    manager->SetMicMute(true);
    ASSERT_TRUE(Await([&] { return !micMutes.empty() && micMutes.back(); }));
    EXPECT_TRUE(manager->GetMicMute());
    EXPECT_TRUE(ServerMuted("source", "SpeakerMic"));
    EXPECT_FALSE(ServerMuted("source", "HeadsetMic"));

    manager->SetSpeakerMute(true);
    ASSERT_TRUE(Await([&] { return !speakerMutes.empty() && speakerMutes.back(); }));
    EXPECT_TRUE(manager->GetSpeakerMute());
    EXPECT_TRUE(ServerMuted("sink", "SpeakerOut"));

    manager->SetSpeakerVolume(128);
    ASSERT_TRUE(Await([&] { return !volumes.empty() && volumes.back() == 128; }));
    EXPECT_EQ(manager->GetSpeakerVolume(), 128);

    // A mute set outside the program reaches the manager too.
    audiotest::Pactl("set-source-mute SpeakerMic 0");
    ASSERT_TRUE(Await([&] { return !micMutes.back(); }));
    EXPECT_FALSE(manager->GetMicMute());
}

TEST_F(AudioManagerTest, ChangingProfileUnmutesTheNewDevices) {
    LoadAll();
    Create();
    manager->SetMicMute(true);
    ASSERT_TRUE(Await([&] { return ServerMuted("source", "SpeakerMic"); }));
    audiotest::Pactl("set-source-mute HeadsetMic 1");
    audiotest::Pactl("set-sink-mute HeadsetOut 1");
    SetSetting(L"/Audio/Profile", L"Headset");
    EXPECT_TRUE(Await([&] {
        return !ServerMuted("source", "HeadsetMic") && !ServerMuted("sink", "HeadsetOut");
    }));
    EXPECT_FALSE(manager->GetMicMute());
    EXPECT_FALSE(manager->GetSpeakerMute());
}

// The sound server renumbers devices that come back (a restart, a module reload): the periodic
// check finds the same devices under new indices, and the user's mute stays.
TEST_F(AudioManagerTest, SameDevicesFoundAgainKeepTheUsersMute) {
    LoadAll();
    Create();
    manager->SetMicMute(true);
    manager->SetSpeakerMute(true);
    ASSERT_TRUE(Await(
        [&] { return ServerMuted("source", "SpeakerMic") && ServerMuted("sink", "SpeakerOut"); }));
    const auto before = manager->GetSoundDeviceIndices();

    // A check that finds everything as it was changes nothing.
    devicesChanged = 0;
    manager->CheckSoundDevices();
    EXPECT_EQ(devicesChanged, 0);
    EXPECT_TRUE(manager->GetMicMute());

    const int oldMic = before.input;
    const int oldOut = before.output;
    speakerMic.reset();
    speakerOut.reset();
    speakerMic = Source("SpeakerMic");
    speakerOut = Sink("SpeakerOut");
    ASSERT_TRUE(Await([&] {
        const int mic = IndexOf(wave::GetInputDevices(), L"SpeakerMic");
        const int out = IndexOf(wave::GetOutputDevices(), L"SpeakerOut");
        return mic >= 0 && mic != oldMic && out >= 0 && out != oldOut;
    }));
    EXPECT_FALSE(ServerMuted("source", "SpeakerMic"));  // the new device starts unmuted

    manager->CheckSoundDevices();
    EXPECT_EQ(devicesChanged, 1);
    EXPECT_NE(manager->GetSoundDeviceIndices().input, oldMic);
    EXPECT_TRUE(Await(
        [&] { return ServerMuted("source", "SpeakerMic") && ServerMuted("sink", "SpeakerOut"); }));
    EXPECT_TRUE(manager->GetMicMute());
    EXPECT_TRUE(manager->GetSpeakerMute());
}

TEST_F(AudioManagerTest, HeadsetPluggedInIsTakenAtTheNextCheck) {
    speakerMic = Source("SpeakerMic");
    speakerOut = Sink("SpeakerOut");
    ASSERT_TRUE(AwaitDevice(false, L"SpeakerMic") && AwaitDevice(true, L"SpeakerOut"));
    settings->Seed(L"/Audio/Profile", L"Headset");
    Create();
    EXPECT_NE(manager->GetSoundDeviceNames().input, L"HeadsetMic");

    headsetMic = Source("HeadsetMic");
    headsetOut = Sink("HeadsetOut");
    audiotest::Pactl("set-source-mute HeadsetMic 1");
    ASSERT_TRUE(AwaitDevice(false, L"HeadsetMic") && AwaitDevice(true, L"HeadsetOut"));
    devicesChanged = 0;
    manager->CheckSoundDevices();
    EXPECT_EQ(devicesChanged, 1);
    EXPECT_EQ(manager->GetSoundDeviceNames().input, L"HeadsetMic");
    EXPECT_EQ(manager->GetSoundDeviceNames().output, L"HeadsetOut");
    EXPECT_TRUE(Await([&] { return !ServerMuted("source", "HeadsetMic"); }));
    EXPECT_TRUE(existsChanges.empty());
}

TEST_F(AudioManagerTest, WithoutSoundTheMicMuteIsKeptAndAnnouncedOnce) {
    audiotest::StopServer();
    ASSERT_TRUE(Await([] {
        try {
            return wave::GetInputDevices().empty();
        } catch (const MixerException&) {
            return true;
        }
    }));
    Create();
    EXPECT_FALSE(manager->GetSoundExists());
    EXPECT_EQ(manager->GetSoundDeviceIndices().input, 0);
    EXPECT_EQ(manager->GetSoundDeviceNames().input, L"");
    EXPECT_EQ(manager->GetSpeakerVolume(), 0);
    EXPECT_FALSE(manager->GetSpeakerMute());

    manager->SetMicMute(true);
    EXPECT_TRUE(micMutes.empty());  // announced from the loop, not from inside the call
    ASSERT_TRUE(Await([&] { return !micMutes.empty(); }));
    EXPECT_EQ(micMutes, std::vector<bool>{true});
    EXPECT_TRUE(manager->GetMicMute());

    // The same value again raises nothing; two quick changes are announced once, as the last.
    manager->SetMicMute(true);
    manager->SetMicMute(false);
    manager->SetMicMute(true);
    manager->SetMicMute(false);
    Idle(300ms);
    EXPECT_EQ(micMutes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(manager->GetMicMute());

    // A server that comes back is noticed by the next check.
    audiotest::StartServer();
    ASSERT_TRUE(Await([] { return !wave::GetInputDevices().empty(); }));
    manager->CheckSoundDevices();
    EXPECT_TRUE(manager->GetSoundExists());
    EXPECT_EQ(existsChanges, std::vector<bool>{true});
}

}  // namespace
}  // namespace mdl
