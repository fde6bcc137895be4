/*
 * Checks which sound the alert handler plays and on which device by playing into real PulseAudio
 * null sinks and recording them. Each sound in the archive has its own frequency, so a tone heard
 * on a sink identifies both the file and the device. The fixture loads the sinks, hands two of
 * them to the handler through the settings double and makes the third the server default. A
 * playback test calls Record before it plays, waits with AwaitTone, then stops the alerts, while
 * Streams counts what is connected at that moment. The last test plays nothing and compares file
 * paths instead.
 */
#include "calls/alerthandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "audiotestenvironment.h"
#include "engine/media/isoundsettings.h"
#include "orliskutils/textconversion.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "platform/linux/glibeventloop.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/memorysettingsmanager.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "toolkit/resourceloader2.h"

using namespace std::chrono_literals;

namespace {

// The frequency of each sound of the resource archive (resources/CMakeLists.txt).
const std::map<std::wstring, double> kToneOf = {
    {L"ring.wav", 440},          {L"ringincall.wav", 620}, {L"busy.wav", 480},
    {L"connect_error.wav", 950}, {L"hangup.wav", 360},     {L"autoanswer.wav", 1000},
    {L"swosh.wav", 1500},        {L"message.wav", 1320},   {L"messagedimmed.wav", 800},
};
// No entry of kToneOf has this frequency, so hearing it means that the file generated by the test
// was played.
constexpr double kCustomRing = 700;

enum class Sink { Ringer, Output, Default };

// The account's devices as the sound settings give them: ringer and output by index.
class DeviceSettings final : public mdl::ISoundSettings {
public:
    // The stored order differs from the parameter order: a fixed 0, then output, then ringer.
    // DeviceSettings(3, 5) therefore holds {0, 5, 3}.
    DeviceSettings(int ringer, int output) : indices_{0, output, ringer} {}
    int GetAudioProfile() const override { return 0; }
    Connection ConnectSpeakerVolumeChanged(std::function<void(int)>) override { return {}; }
    Connection ConnectMicMuteChanged(std::function<void(bool)>) override { return {}; }
    Connection ConnectSpeakerMuteChanged(std::function<void(bool)>) override { return {}; }
    Connection ConnectSoundDevicesChanged(std::function<void()>) override { return {}; }
    Connection ConnectSoundExistsChanged(std::function<void(bool)>) override { return {}; }
    // Runs the slot before returning, in line with DevicesChecked being true from the start, so
    // work that waits for the device check happens inside this call.
    Connection WhenDevicesChecked(std::function<void()> slot) override {
        slot();
        return {};
    }
    bool DevicesChecked() const override { return true; }
    void SetSpeakerVolume(int) override {}
    int GetSpeakerVolume() override { return 255; }
    void SetSpeakerMute(bool) override {}
    bool GetSpeakerMute() override { return false; }
    bool GetMicMute() override { return false; }
    void SetMicMute(bool) override {}
    bool GetSoundExists() override { return true; }
    DeviceIndices GetSoundDeviceIndices() override { return indices_; }
    DeviceNames GetSoundDeviceNames() override { return {}; }

private:
    DeviceIndices indices_;
};

// Builds the module line for one sink. The name is what pactl and the recorders use, and the
// description is what the device lookup searches for. Module arguments are separated by spaces and
// the description is not quoted, so it has to be one word, as in "DefaultOut".
std::string NullSink(const std::string& name, const std::string& description) {
    return "module-null-sink sink_name=" + name +
           " sink_properties=device.description=" + description;
}

// Three null sinks (ringer, output and the server's default), the real sounds of the resource
// archive and a recorder on each sink.
struct AlertHandlerTest : ::testing::Test {
    AlertHandlerTest()
        : ringerSink(NullSink("ringer", "Ringer")),
          outputSink(NullSink("output", "Output")),
          defaultSink(NullSink("default_out", "DefaultOut")),
          resources(base.Path().wstring(), orlisk::ToWideString(DIALCRAFT_RESOURCE_DIR)) {
        // The sinks were loaded in the initializer list, so they are already present when the
        // devices are listed here.
        const auto devices = wave::PulseGetSoundDeviceNames(true);
        index[Sink::Ringer] = audiotest::IndexOf(devices, L"Ringer");
        index[Sink::Output] = audiotest::IndexOf(devices, L"Output");
        index[Sink::Default] = audiotest::IndexOf(devices, L"DefaultOut");
        // Read before the next line changes the default, so that the destructor can put the old
        // one back.
        previousDefault = audiotest::Pactl("get-default-sink");
        audiotest::Pactl("set-default-sink default_out");
        sound = std::make_unique<DeviceSettings>(index[Sink::Ringer], index[Sink::Output]);
        handler = MakeHandler(resources);
    }
    // The handler gets pointers and callbacks into the fixture, so neither the fixture nor
    // `loader` may go away before it. The callbacks read `sound` and `language` when they are
    // called, which lets a test change the language after the handler was made.
    std::unique_ptr<mdl::AlertHandler> MakeHandler(gui::IResourceLoader2& loader) {
        return std::make_unique<mdl::AlertHandler>(mdl::AlertHandler::Services{
            .resources = &loader,
            .settings = &settings,
            .soundSettings = [this] { return sound.get(); },
            .localCalls = [this] { return &calls; },
            .language = [this] { return language; },
            .mainView = [] { return nullptr; },
        });
    }
    // The handler goes before the default sink is switched back, and the null sinks are still
    // loaded at that point because members are destroyed after this body.
    ~AlertHandlerTest() override {
        handler.reset();
        audiotest::Pactl("set-default-sink " + previousDefault);
    }

    // Emplacing replaces the recorders of an earlier case, so each table row starts with empty
    // recordings. It has to run before the sound starts and before Heard, whose `at` throws for a
    // sink without an entry.
    void Record() {
        recorders[Sink::Ringer].emplace("ringer");
        recorders[Sink::Output].emplace("output");
        recorders[Sink::Default].emplace("default_out");
    }
    double Heard(Sink sink, double frequency) const {
        return recorders.at(sink)->SecondsOf(frequency, 0.05, 1.0);
    }
    // Waits until `sink` has played at least `seconds` of the tone.
    bool AwaitTone(Sink sink, double frequency, double seconds = 0.15) {
        // The recording is measured again on each check while the event loop runs. A tone that
        // stays away ends as a failed expectation after the limit of 10 seconds.
        return audiotest::Loop().RunUntil([&] { return Heard(sink, frequency) >= seconds; }, 10s);
    }
    // The constructor has filled all three entries; operator[] would insert index 0 for a missing
    // one and count the wrong device.
    int Streams(Sink sink) { return audiotest::StreamsOn(index[sink]); }
    // Writes one second of a mono 16-bit sine at 16 kHz into `dir` and returns its path. If sox
    // fails, the test is marked as failed but carries on, and the returned path may name no file.
    std::wstring Tone(double frequency, const char* name) {
        const auto path = dir.Path() / name;
        const auto result = testsupport::RunCommand({"sox", "-n", "-r", "16000", "-c", "1", "-b",
                                                     "16", path.string(), "synth", "1", "sine",
                                                     std::to_string(frequency), "gain", "-6"});
        EXPECT_TRUE(result.Succeeded()) << result.errors;
        return path.wstring();
    }

    // The sinks are declared first, so they are loaded before everything else in the fixture and
    // released last.
    audiotest::ScopedModule ringerSink;
    audiotest::ScopedModule outputSink;
    audiotest::ScopedModule defaultSink;
    std::map<Sink, int> index;
    std::string previousDefault;
    // Has to stay above `resources`, whose constructor takes this path.
    testsupport::TempDir base;
    testsupport::TempDir dir;
    gui::ResourceLoader2 resources;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeLocalCallManager calls;
    std::wstring language;
    std::unique_ptr<DeviceSettings> sound;
    std::map<Sink, std::optional<audiotest::Recorder>> recorders;
    std::unique_ptr<mdl::AlertHandler> handler;
};

TEST_F(AlertHandlerTest, EachSoundPlaysOnItsDevice) {
    using Handler = mdl::AlertHandler;
    struct Case {
        const char* name;
        // A callable rather than a member pointer, because PlayConnectErrorSound takes an argument
        // and the others take none.
        std::function<void(Handler&)> play;
        const wchar_t* sound;
        Sink sink;
    };
    const Case cases[] = {
        {"Ring", [](Handler& h) { h.StartAlertRing(); }, L"ring.wav", Sink::Ringer},
        {"RingInCall", [](Handler& h) { h.StartAlertRingInCall(); }, L"ringincall.wav",
         Sink::Output},
        {"AutoAnswer", [](Handler& h) { h.PlayAutoAnswerSound(); }, L"autoanswer.wav",
         Sink::Ringer},
        {"Busy", [](Handler& h) { h.PlayBusySound(); }, L"busy.wav", Sink::Output},
        {"ConnectError", [](Handler& h) { h.PlayConnectErrorSound(false); }, L"connect_error.wav",
         Sink::Output},
        {"Hangup", [](Handler& h) { h.PlayHangupSound(); }, L"hangup.wav", Sink::Default},
        {"Swosh", [](Handler& h) { h.PlaySwoshSound(); }, L"swosh.wav", Sink::Default},
        {"Chat", [](Handler& h) { h.PlayChatSound(); }, L"message.wav", Sink::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record();
        c.play(*handler);
        const double tone = kToneOf.at(c.sound);
        EXPECT_TRUE(AwaitTone(c.sink, tone)) << Heard(c.sink, tone);
        handler->StopAlerts();
        for (const Sink other : {Sink::Ringer, Sink::Output, Sink::Default})
            if (other != c.sink) {
                // The tone must be absent altogether, not just quieter. For "Ring", 440 Hz has to
                // reach the ringer sink while the output and default sinks show 0 seconds of it.
                EXPECT_EQ(Heard(other, tone), 0) << static_cast<int>(other);
            }
    }
}

// The ring and the other alerts use separate players: sounds from different players run side by
// side, while a new sound on the same player ends the one before it.
TEST_F(AlertHandlerTest, RingAndAlertPlayersOverlapAndReplaceTheirOwnSound) {
    Record();
    handler->StartAlertRing();
    handler->PlayHangupSound();
    EXPECT_TRUE(AwaitTone(Sink::Ringer, kToneOf.at(L"ring.wav")));
    EXPECT_TRUE(AwaitTone(Sink::Default, kToneOf.at(L"hangup.wav")));
    EXPECT_EQ(Streams(Sink::Ringer), 1);

    // The busy tone loops on the output device until the chat sound takes its player.
    handler->PlayBusySound();
    EXPECT_TRUE(AwaitTone(Sink::Output, kToneOf.at(L"busy.wav")));
    EXPECT_EQ(Streams(Sink::Output), 1);
    handler->PlayChatSound();
    // Counted straight after the call with no wait for a tone, so the busy stream has to be gone
    // by then, while the ring still holds its own stream.
    EXPECT_EQ(Streams(Sink::Output), 0);
    EXPECT_EQ(Streams(Sink::Default), 1);
    EXPECT_EQ(Streams(Sink::Ringer), 1);

    handler->StopAlerts();
    // Counts cannot be negative, so a sum of 0 means that each of the sinks is idle.
    EXPECT_EQ(Streams(Sink::Ringer) + Streams(Sink::Output) + Streams(Sink::Default), 0);
}

TEST_F(AlertHandlerTest, ConfiguredRingToneFallsBackToTheStandardRing) {
    const auto notWave = dir.Path() / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the handler opens the file.
    std::ofstream(notWave) << "not a sound";
    struct Case {
        const char* name;
        // Without a value nothing is seeded. Settings are not cleared between rows, so the unset
        // row has to come first.
        std::optional<std::wstring> configured;
        double expected;
    };
    const Case cases[] = {
        {"Unset", std::nullopt, kToneOf.at(L"ring.wav")},
        {"Missing", (dir.Path() / "missing.wav").wstring(), kToneOf.at(L"ring.wav")},
        {"NotAWaveFile", notWave.wstring(), kToneOf.at(L"ring.wav")},
        {"Playable", Tone(kCustomRing, "custom.wav"), kCustomRing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler already exists here, so the rows pass only if it reads the setting when the
        // ring starts.
        if (c.configured) settings.Seed(L"/Audio/Ringer/Sound", *c.configured);
        Record();
        handler->StartAlertRing();
        EXPECT_TRUE(AwaitTone(Sink::Ringer, c.expected)) << Heard(Sink::Ringer, c.expected);
        handler->StopAlerts();
    }
}

TEST_F(AlertHandlerTest, ChatSoundFollowsItsSettingsAndTheCalls) {
    struct Case {
        const char* name;
        // Null is seeded as "1" in the loop, and the same goes for `whileInCall`.
        const wchar_t* chatSound;
        const wchar_t* whileInCall;
        bool inCall;
        const wchar_t* expected;  // null: silent
    };
    const Case cases[] = {
        {"Defaults", nullptr, nullptr, false, L"message.wav"},
        {"DefaultsInCall", nullptr, nullptr, true, L"messagedimmed.wav"},
        {"Off", L"0", L"1", false, nullptr},
        {"OffInCall", L"0", L"1", true, nullptr},
        {"SilentInCall", L"1", L"0", true, nullptr},
        {"SilentInCallButNoCall", L"1", L"0", false, L"message.wav"},
        {"OtherValueIsOff", L"2", L"1", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are written for each row, so no value is left over from the row before.
        settings.Seed(L"/notifications/chat-sound", c.chatSound ? c.chatSound : L"1");
        settings.Seed(L"/notifications/chat-sound-while-in-call",
                      c.whileInCall ? c.whileInCall : L"1");
        // A held call counts as a call too: the manager lists every call.
        calls.calls.clear();
        if (c.inCall) calls.calls.push_back(std::make_shared<testsupport::FakeCallChannel>());
        Record();
        handler->PlayChatSound();
        if (c.expected == nullptr) {
            // Silence has no tone to wait for, so the streams are counted instead. This relies on
            // the previous row having stopped its sound.
            EXPECT_EQ(Streams(Sink::Default), 0);
            continue;
        }
        EXPECT_TRUE(AwaitTone(Sink::Default, kToneOf.at(c.expected)));
        // The counterpart must not be heard: a row expecting message.wav at 1320 Hz also requires
        // 0 seconds of messagedimmed.wav at 800 Hz.
        const wchar_t* other =
            std::wstring(c.expected) == L"message.wav" ? L"messagedimmed.wav" : L"message.wav";
        EXPECT_EQ(Heard(Sink::Default, kToneOf.at(other)), 0);
        handler->StopAlerts();
    }
}

TEST_F(AlertHandlerTest, AlertingToneComesFromTheLanguageFolderWhenItHasOne) {
    // A resource folder with the build's archive and a German alerting tone beside it.
    testsupport::TempDir folder;
    // Both folders are declared before the loader, and the loader before its handler, so
    // destruction runs from the handler back to the folders.
    testsupport::TempDir unpacked;
    std::filesystem::copy_file(std::filesystem::path(DIALCRAFT_RESOURCE_DIR) / "res.bin",
                               folder.Path() / "res.bin");
    std::filesystem::create_directories(folder.Path() / "locales" / "de");
    const std::wstring german = Tone(kCustomRing, "alerting.wav");
    std::filesystem::copy_file(german, folder.Path() / "locales" / "de" / "alerting.wav");
    gui::ResourceLoader2 loader(unpacked.Path().wstring(), folder.Path().wstring());
    const auto localized = MakeHandler(loader);
    struct Case {
        const wchar_t* language;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {L"de", folder.Path() / "locales" / "de" / "alerting.wav"},
        {L"fr", loader.GetSoundFile(L"alerting.wav")},
        {L"", loader.GetSoundFile(L"alerting.wav")},
    };
    for (const Case& c : cases) {
        language = c.language;
        const std::filesystem::path path = localized->GetAlertingSoundPath();
        // Normalizing evens out differences in spelling such as doubled separators, but it works
        // on the text alone, so the next line checks that the file is really there.
        EXPECT_EQ(path.lexically_normal(), c.expected.lexically_normal()) << path;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
}

}  // namespace
