// The Options dialog's Audio page under Xvfb against a private PulseAudio server with two extra
// sinks and sources: the devices as the server describes them, the test ring on the ringer
// sink, and the ringtone the user picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/notebook.h>

#include "client/api/client.h"
#include "engine/account/useraccount.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "kit/guienvironment.h"
#include "optionskit.h"
#include "orliskutils/textconversion.h"
#include "platform/audio/sounddevices.h"
#include "platform/localapikey.h"
#include "preferences/audiosettings.h"
#include "rpc/server/rpcserver.h"
#include "support/childprocess.h"
#include "support/fakesoundsettings.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/scriptedpowermonitor.h"
#include "toolkit/bitmapbuttonex.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using testsupport::Pactl;

// The name is what pactl commands use, the description what the program shows. The description
// goes in unquoted, so it must not contain spaces.
std::string NullSink(const std::string& name, const std::string& description) {
    return "load-module module-null-sink sink_name=" + name +
           " sink_properties=device.description=" + description;
}

// Unlike the sink module, this one takes the description as an argument of its own, not inside a
// property list.
std::string NullSource(const std::string& name, const std::string& description) {
    return "load-module module-null-source source_name=" + name + " description=" + description;
}

std::vector<std::wstring> Entries(const wxChoice* choice) {
    std::vector<std::wstring> entries;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        entries.push_back(choice->GetString(i).ToStdWstring());
    return entries;
}

// With nothing selected there is no string to ask for, so a marker that matches no entry is
// returned and shows up plainly in a failure.
std::wstring Selected(const wxChoice* choice) {
    return choice->GetSelection() == wxNOT_FOUND
               ? std::wstring(L"<none>")
               : choice->GetString(choice->GetSelection()).ToStdWstring();
}

// The first device with exactly this name, or -1, which Lists below reads as "not there".
int IndexOf(const wave::DeviceList& devices, const std::wstring& name) {
    for (const auto& [index, device] : devices)
        if (device == name) return index;
    return -1;
}

bool Lists(const std::wstring& name) { return IndexOf(wave::GetOutputDevices(), name) >= 0; }

// The playback streams on the sink named `sink`.
int StreamsOn(const std::string& sink) {
    // The stream list gives the sink by index only, so the name is turned into an index first. An
    // unknown sink leaves the index empty, no stream matches it, and the count is 0.
    const std::string index = Pactl("list short sinks");
    std::istringstream sinks(index);
    std::string sinkIndex;
    for (std::string line; std::getline(sinks, line);) {
        std::istringstream fields(line);
        std::string number, name;
        fields >> number >> name;
        if (name == sink) sinkIndex = number;
    }
    std::istringstream inputs(Pactl("list short sink-inputs"));
    int count = 0;
    for (std::string line; std::getline(inputs, line);) {
        std::istringstream fields(line);
        std::string number, onSink;
        fields >> number >> onSink;
        if (onSink == sinkIndex) ++count;
    }
    return count;
}

// A mono 16-bit PCM WAVE file of `seconds` of a 700 Hz tone, made by sox.
void WriteTone(const std::filesystem::path& file, double seconds = 1.0) {
    // The -n stands for "no input file": the samples come from the synth effect alone. 16000
    // samples a second in 16 bits on one channel is plain PCM, which the page accepts.
    const auto result =
        testsupport::RunCommand({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16",
                                 file.string(), "synth", std::to_string(seconds), "sine", "700"});
    ASSERT_EQ(result.exitCode, 0);
}

// A WAVE file whose samples are MPEG audio, which the player does not decode.
void WriteCompressed(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    // Numbers are written in the machine's own byte order, which is the order WAVE expects on a
    // little-endian machine.
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The size of all that follows: 4 bytes of "WAVE", 24 of format chunk (8 of header and 16 of
    // content), 8 of data header and 64 of samples, 100 in all.
    u32(4 + 24 + 8 + 64);
    out << "WAVEfmt ";
    u32(16);
    // The format tag; PCM would be 1. The fields after it are one channel, 16000 samples a second,
    // 2000 bytes a second, blocks of 1 byte and no fixed sample width.
    u16(0x55);
    u16(1);
    u32(16000);
    u32(2000);
    u16(1);
    u16(0);
    out << "data";
    u32(64);
    // Filler, exactly as long as the data header says, so that the format and not a wrong length
    // is the reason for the refusal.
    out << std::string(64, '\x55');
}

// One sound server with its extra devices serves the whole suite, while the store and the fake
// sound settings are new for each test. A test that loads a further device therefore unloads it
// again.
class AudioPageTest : public optionstest::OptionsFixture {
protected:
    static void SetUpTestSuite() {
        guitest::GuiEnvironment::Get();
        server = new testsupport::PulseAudioServer();
        // The server has to be running before these commands, as pactl talks to it.
        for (const auto& command :
             {NullSink("desk_sink", "DeskSpeakers"), NullSink("ring_sink", "RingBell"),
              NullSource("desk_source", "DeskMic"), NullSource("head_source", "HeadsetMic")})
            Pactl(command);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        OptionsFixture::SetUp();
        // The devices appear in the program's list with some delay, and the index below can be
        // looked up only once they are there.
        ASSERT_TRUE(PumpUntil([] { return Lists(L"RingBell") && Lists(L"DeskSpeakers"); }));
        // The index depends on the order in which devices are listed, so it is looked up by name
        // for each test.
        sound.indices.ringer = IndexOf(wave::GetOutputDevices(), L"RingBell");
        services.soundSettings = [this] { return &sound; };
    }

    // Opens a new dialog each time. The page belongs to that dialog, so a pointer to it must not
    // be used after OK or Cancel.
    gui::AudioSettings* OpenAudio() {
        gui::PreferenceDialog* dialog = Open();
        dialog->SelectPageByLabel("Audio");
        return dialog->GetAudioPage();
    }

    static testsupport::PulseAudioServer* server;
    testsupport::FakeSoundSettings sound;
};

testsupport::PulseAudioServer* AudioPageTest::server = nullptr;

TEST_F(AudioPageTest, TheChoicesListTheDevicesByTheirDescriptions) {
    // The lower-case "deskspeakers" is deliberate: it differs from the device's name only in case
    // and must not match.
    Seed({{L"/Audio/Profile", L"Headset"},
          {L"/Audio/Speaker/OutputDevice", L"deskspeakers"},
          {L"/Audio/Speaker/RingerDevice", L"RingBell"},
          {L"/Audio/Speaker/InputDevice", L"DeskMic"},
          {L"/Audio/Headset/InputDevice", L"HeadsetMic"}});
    gui::AudioSettings* page = OpenAudio();
    // The stored profile decides which tab opens in front; Headset is the second.
    EXPECT_EQ(page->GetNotebook()->GetSelection(), 1);
    // The order is input, output, ringer, as the labels checked further down confirm.
    const auto speaker = page->GetDeviceChoices(0);
    const auto outputs = Entries(speaker[1]);
    EXPECT_EQ(outputs.front(), L"System default device");
    for (const wchar_t* name : {L"TestSink", L"DeskSpeakers", L"RingBell"})
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), name), outputs.end()) << name;
    const auto inputs = Entries(speaker[0]);
    for (const wchar_t* name : {L"DeskMic", L"HeadsetMic"})
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), name), inputs.end()) << name;
    // A sink must not turn up among the inputs.
    EXPECT_EQ(std::find(inputs.begin(), inputs.end(), L"RingBell"), inputs.end());
    // A stored name is used only as the device spells it.
    EXPECT_EQ(Selected(speaker[1]), L"System default device");
    EXPECT_EQ(Selected(speaker[2]), L"RingBell");
    EXPECT_EQ(Selected(speaker[0]), L"DeskMic");
    const auto headset = page->GetDeviceChoices(1);
    EXPECT_EQ(Selected(headset[0]), L"HeadsetMic");
    EXPECT_EQ(Selected(headset[1]), L"System default device");
    Shoot("options-audio.png");
    // Each choice reads with the label beside it.
    const char* const labels[] = {"Input Device", "Output Device", "Ringer Device"};
    for (std::size_t i = 0; i < speaker.size(); ++i)
        EXPECT_EQ(guitest::LabelledBy(speaker[i]), std::vector<std::string>{labels[i]}) << i;
    EXPECT_EQ(guitest::LabelledBy(page->GetRingtoneChoice()), std::vector<std::string>{"Ringtone"});

    // The position comes from the Speaker page's output list, which works because both pages list
    // the same devices in the same order. No event is sent, so OK has to read the selection from
    // the control itself.
    headset[1]->SetSelection(static_cast<int>(
        std::find(outputs.begin(), outputs.end(), L"DeskSpeakers") - outputs.begin()));
    PressOk();
    EXPECT_EQ(Stored(L"/Audio/Headset/OutputDevice"), L"DeskSpeakers");
    // OK stores what the choice shows, so the name that did not match is replaced by the default
    // entry.
    EXPECT_EQ(Stored(L"/Audio/Speaker/OutputDevice"), L"System default device");
    EXPECT_EQ(Stored(L"/Audio/Speaker/RingerDevice"), L"RingBell");
    EXPECT_EQ(Stored(L"/Audio/Profile"), L"Headset");
}

TEST_F(AudioPageTest, AnUnloadedDeviceShowsAsTheSystemDefault) {
    // Loading a module prints its index, which is what unloading needs.
    const std::string module = Pactl(NullSink("gone_sink", "GoneSpeakers"));
    // Wait until the device is listed; otherwise the later wait for it to vanish could pass before
    // it had ever appeared.
    ASSERT_TRUE(PumpUntil([] { return Lists(L"GoneSpeakers"); }));
    Seed({{L"/Audio/Speaker/OutputDevice", L"GoneSpeakers"}});
    Pactl("unload-module " + module);
    ASSERT_TRUE(PumpUntil([] { return !Lists(L"GoneSpeakers"); }));
    gui::AudioSettings* page = OpenAudio();
    EXPECT_EQ(Selected(page->GetDeviceChoices(0)[1]), L"System default device");
    PressOk();
    // The missing device's name is not kept: OK overwrites it with the default entry shown.
    EXPECT_EQ(Stored(L"/Audio/Speaker/OutputDevice"), L"System default device");
}

TEST_F(AudioPageTest, TheTestRingPlaysOnTheRingerUntilTheSecondClick) {
    gui::AudioSettings* page = OpenAudio();
    ASSERT_FALSE(page->IsPlaying());
    const std::filesystem::path recording = dir.Path() / "ring.raw";
    // Records the ringer sink's monitor, which carries whatever is played on that sink, as bare
    // 16-bit samples with no header.
    testsupport::ChildProcess parec({.argv = {"parec", "--device=ring_sink.monitor", "--raw",
                                              "--format=s16le", "--rate=16000", "--channels=1"},
                                     .outputFile = recording});
    // The recorder must be connected before the ring starts, or the beginning of the tone could be
    // lost.
    ASSERT_TRUE(PumpUntil([] { return Pactl("list short source-outputs").size() > 0; }));
    const auto press = [page] {
        wxCommandEvent click(wxEVT_BUTTON, gui::AudioSettings::kPlayButtonId);
        click.SetEventObject(page->GetPlayButton());
        page->GetPlayButton()->GetEventHandler()->ProcessEvent(click);
    };
    // The same button starts and stops the ring, so its tooltip has to follow the state.
    press();
    EXPECT_TRUE(page->IsPlaying());
    EXPECT_EQ(page->GetPlayButton()->GetToolTipText(), "Stop playing ringtone");
    ASSERT_TRUE(PumpUntil([] { return StreamsOn("ring_sink") == 1; }));
    // The standard ring is a 440 Hz tone: some loud samples reach the ringer's monitor.
    const auto loudSamples = [&recording] {
        std::ifstream in(recording, std::ios::binary);
        std::int16_t sample = 0;
        int loud = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
            if (sample > 3000 || sample < -3000) ++loud;
        return loud;
    };
    // At 16000 samples a second, 1000 loud samples are about 60 ms of tone, too much for a click
    // or stray noise.
    EXPECT_TRUE(PumpUntil([&] { return loudSamples() > 1000; }, 10s));
    EXPECT_EQ(StreamsOn("desk_sink"), 0);
    press();
    EXPECT_FALSE(page->IsPlaying());
    EXPECT_EQ(page->GetPlayButton()->GetToolTipText(), "Play ringtone");
    // The page reports the stop at once, but the stream leaves the server a little later.
    EXPECT_TRUE(PumpUntil([] { return StreamsOn("ring_sink") == 0; }));
    PressCancel();
}

TEST_F(AudioPageTest, ANonPcmFileIsRefusedAndLeavesTheChoiceAsItWas) {
    const std::filesystem::path file = dir.Path() / "song.wav";
    WriteCompressed(file);
    gui::AudioSettings* page = OpenAudio();
    EXPECT_FALSE(page->IsPlayableSoundFile(file.wstring()));
    // Puts the choice on its last entry, "Choose", where a user's click would leave it. The file
    // is then handed over directly, in place of a file dialog.
    page->GetRingtoneChoice()->SetSelection(page->GetRingtoneChoice()->GetCount() - 1);
    page->ChooseRingtoneFile(file.wstring());
    EXPECT_TRUE(PumpUntil([this] { return Notices("Unsupported sound format") == 1; }));
    // A refusal must not leave "Choose" selected, as it is an action and not a ringtone.
    EXPECT_EQ(Selected(page->GetRingtoneChoice()), L"Default");
    // The format is checked before anything is copied into the ringtones folder.
    EXPECT_FALSE(std::filesystem::exists(page->GetRingtonePath(L"song.wav")));
    PressOk();
    EXPECT_EQ(Stored(L"/Audio/Ringer/UseStandard"), L"true");
    EXPECT_EQ(Stored(L"/Audio/Ringer/LastFile"), L"");
}

// The engine's RPC server in this process (its account not signed in), with the clients that
// connect to it as the headset integrations do.
class HeadsetClients {
public:
    HeadsetClients() {
        // Set before the engine starts and the key is read, so that runtime files go to a
        // temporary folder and not to the user's own.
        env_.Set("XDG_RUNTIME_DIR", runtime_.Path().string());
        engine_->SetCertificatePath((runtime_.Path() / "certs").wstring());
        engine_->SetUserAgentString("dialcraft-test/1.0");
        mdl::EngineOptions options;
        options.httpManager = std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
        options.networkMonitor = std::make_shared<testsupport::LoopbackNetwork>();
        options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        // Name lookups are pointed at this machine, so the test does not depend on a real name
        // server.
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        engine_->StartWithOptions(options);
        account_ = engine_->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>());
        // The server is given the account, so the engine must be started and the account created
        // first.
        api::RpcServer::instance().startWithTcp(
            {.account = account_, .engineVersion = "1.0", .apiKey = LocalApiKey::Read()});
    }
    ~HeadsetClients() {
        // Torn down in the reverse of the order in which they were set up: clients, server,
        // account, engine. The server holds the account, so it stops before the account is let go.
        clients_.clear();
        if (api::RpcServer::instance().isRunning()) api::RpcServer::instance().stop();
        account_.reset();
        engine_.reset();
    }

    // Connects a client of `clientType` named `clientName`; the engine's side runs on this
    // thread meanwhile. True once the server holds it.
    bool Connect(std::int32_t clientType, const std::string& clientName) {
        // Counted before the client starts, so that the last line can wait for exactly one more.
        const std::size_t before = Count();
        // start waits for the engine's answer, and the engine's side runs on the calling thread.
        // Started here directly it would block the very thread that has to answer, so it gets a
        // thread of its own while this one pumps.
        auto connected = std::async(std::launch::async, [clientType, clientName] {
            // The server listens shortly after it starts.
            for (int attempt = 0;; ++attempt) {
                try {
                    auto client = std::make_shared<varno::VarnoClient>(
                        1, api::RpcServer::instance().port(), 0, "");
                    client->start(clientType, "", "orlisk", "Orlisk", "headset-" + clientName,
                                  clientName);
                    return client;
                } catch (const std::exception&) {
                    // Gives up after 200 pauses of 50 ms, about 10 seconds and well within the 20
                    // second wait below. The exception travels through the future and is thrown
                    // again by get() on the test's thread.
                    if (attempt == 200) throw;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
        });
        if (!PumpUntil([&] { return connected.wait_for(0s) == std::future_status::ready; }, 20s))
            return false;
        clients_.push_back(connected.get());
        // start can return before the server's list shows the new client, so that is waited for as
        // well.
        return PumpUntil([&] { return Count() == before + 1; });
    }

private:
    // The server offers no count here, so its handlers are visited one by one.
    static std::size_t Count() {
        std::size_t count = 0;
        api::RpcServer::instance().forEachHandler([&](api::EngineHandler&) { ++count; });
        return count;
    }

    // The folder and the environment setting come before the engine, so they outlive it when the
    // members are destroyed.
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_;
    std::shared_ptr<mdl::Engine> engine_ =
        std::make_shared<mdl::Engine>(std::make_shared<testsupport::MemorySettingsManager>());
    std::shared_ptr<mdl::UserAccount> account_;
    std::vector<std::shared_ptr<varno::VarnoClient>> clients_;
};

// A device whose name a connected headset integration claims shows the call-control hint under
// its choice, for as long as it is chosen.
TEST_F(AudioPageTest, AHeadsetIntegrationsOwnDeviceShowsTheCallControlHint) {
    const wxString hint = "Provides call control capabilities e.g. Answer and hangup.";
    // The client called "Jabra" claims this device because its name is part of the device's name;
    // the two need not be equal.
    const std::string module = Pactl(NullSink("jabra_sink", "JabraEvolve75"));
    ASSERT_TRUE(PumpUntil([] { return Lists(L"JabraEvolve75"); }));
    Seed({{L"/Audio/Speaker/OutputDevice", L"JabraEvolve75"}});
    HeadsetClients clients;
    // A client of another type is no headset integration.
    ASSERT_TRUE(clients.Connect(2, "Jabra"));
    gui::AudioSettings* page = OpenAudio();
    EXPECT_FALSE(ShowsText(page, hint));
    PressCancel();

    ASSERT_TRUE(clients.Connect(1, "Jabra"));
    // The dialog is opened again after the client has connected, so the page is built with the
    // integration present.
    page = OpenAudio();
    EXPECT_TRUE(ShowsText(page, hint));
    Shoot("options-audio-headset.png");
    wxChoice* output = page->GetDeviceChoices(0)[1];
    // Sends the event a user's pick would send, as the page updates the hint in response to it and
    // SetSelection alone sends none.
    const auto pick = [output](const wxString& device) {
        output->SetSelection(output->FindString(device, true));
        wxCommandEvent picked(wxEVT_CHOICE, output->GetId());
        picked.SetEventObject(output);
        output->GetEventHandler()->ProcessEvent(picked);
    };
    pick("DeskSpeakers");
    EXPECT_FALSE(ShowsText(page, hint));
    pick("JabraEvolve75");
    EXPECT_TRUE(ShowsText(page, hint));
    PressCancel();
    // The sound server is shared by the suite, so the device is removed before another test lists
    // it.
    Pactl("unload-module " + module);
}

// The ringtone the user picks: copied at once, its predecessor deleted only when OK stores it.
TEST_F(AudioPageTest, PickedRingtonesAreCopiedAndReplacedSafely) {
    enum class Close { Ok, Cancel };
    // The first fields set a case up; the rest say what must hold. `entries` is checked after the
    // pick and before the dialog closes, the others except `refusals` after it has closed.
    struct Case {
        const char* name;
        bool storedBell;      // bell.wav is the stored own ringtone
        bool pickFromFolder;  // the file picked is the copy in the ringtones folder
        const char* picked;
        bool breakFolder;  // the ringtones folder cannot take files
        Close close;
        std::vector<std::wstring> entries;
        std::wstring lastFile;
        bool bellCopyAfter;
        bool pickedCopyAfter;
        int refusals;
    };
    // Read together, the cases show when files go. With bell.wav stored and chime.wav picked, both
    // copies exist until the dialog closes: OK then deletes the bell and Cancel deletes the chime.
    // Picking the stored copy itself must not delete it as its own predecessor, and a copy that
    // fails leaves the choice and the store on bell.wav.
    const std::vector<Case> cases{
        {"first own ringtone",
         false,
         false,
         "bell.wav",
         false,
         Close::Ok,
         {L"Default", L"bell.wav", L"Choose"},
         L"bell.wav",
         true,
         true,
         0},
        {"another one, stored",
         true,
         false,
         "chime.wav",
         false,
         Close::Ok,
         {L"Default", L"chime.wav", L"Choose"},
         L"chime.wav",
         false,
         true,
         0},
        {"another one, cancelled",
         true,
         false,
         "chime.wav",
         false,
         Close::Cancel,
         {L"Default", L"chime.wav", L"Choose"},
         L"bell.wav",
         true,
         false,
         0},
        {"the stored copy itself",
         true,
         true,
         "bell.wav",
         false,
         Close::Ok,
         {L"Default", L"bell.wav", L"Choose"},
         L"bell.wav",
         true,
         true,
         0},
        {"a copy that fails",
         true,
         false,
         "chime.wav",
         true,
         Close::Ok,
         {L"Default", L"bell.wav", L"Choose"},
         L"bell.wav",
         true,
         false,
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own settings and folders, so files left by one cannot satisfy the
        // checks of the next.
        FreshStore();
        const std::filesystem::path ringtones = store->GetSettingsFolder(true) / "ringtones";
        const std::filesystem::path elsewhere = dir.Path() / ("picked" + std::to_string(stores));
        std::filesystem::create_directories(elsewhere);
        if (test.storedBell) {
            std::filesystem::create_directories(ringtones);
            WriteTone(ringtones / "bell.wav");
            Seed({{L"/Audio/Ringer/Sound", (ringtones / "bell.wav").wstring()},
                  {L"/Audio/Ringer/LastFile", L"bell.wav"},
                  {L"/Audio/Ringer/UseStandard", L"false"}});
        }
        const std::filesystem::path picked =
            test.pickFromFolder ? ringtones / test.picked : elsewhere / test.picked;
        // When the file is picked from the ringtones folder it is there already, written as the
        // stored ringtone above.
        if (!test.pickFromFolder) WriteTone(picked, 0.5);

        gui::AudioSettings* page = OpenAudio();
        EXPECT_EQ(Selected(page->GetRingtoneChoice()), test.storedBell ? L"bell.wav" : L"Default");
        // Done after the dialog has opened, so that the page loads normally and only the copy runs
        // into the obstacle. The inner folder keeps the outer one from being empty, so it cannot
        // simply be replaced.
        if (test.breakFolder) {
            // A folder the copy cannot be renamed into: its name is taken by a folder.
            std::filesystem::create_directories(ringtones / test.picked / "busy");
        }
        page->GetRingtoneChoice()->SetSelection(page->GetRingtoneChoice()->GetCount() - 1);
        page->ChooseRingtoneFile(picked.wstring());
        EXPECT_EQ(Entries(page->GetRingtoneChoice()), test.entries);
        // Where no refusal is expected this waits the full 2 seconds, to show that no notice
        // arrives late.
        EXPECT_EQ(PumpUntil([this] { return Notices("Ringtone not changed") == 1; }, 2s),
                  test.refusals == 1);
        // No half-made copy is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(ringtones))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        // Until OK, the stored ringtone stays where the store says it is.
        if (test.storedBell) {
            EXPECT_TRUE(std::filesystem::exists(ringtones / "bell.wav"));
        }
        // Which file is deleted is decided here, so the file checks below come after the dialog
        // has closed.
        test.close == Close::Ok ? PressOk() : PressCancel();

        EXPECT_EQ(Stored(L"/Audio/Ringer/LastFile"),
                  test.lastFile.empty() ? L"<missing>" : test.lastFile);
        const std::wstring sound = Stored(L"/Audio/Ringer/Sound");
        // The store must name the copy in the ringtones folder, not the place the file was picked
        // from.
        EXPECT_EQ(sound, (ringtones / test.lastFile).wstring());
        EXPECT_TRUE(std::filesystem::exists(sound)) << "the stored ringtone plays";
        EXPECT_EQ(std::filesystem::exists(ringtones / "bell.wav"), test.bellCopyAfter);
        // If bell.wav is the file picked, the check above has covered it already.
        if (std::string(test.picked) != "bell.wav") {
            // Asks for a regular file because in the failing case a folder of that name exists,
            // and a plain existence check would take it for the copy.
            EXPECT_EQ(std::filesystem::is_regular_file(ringtones / test.picked),
                      test.pickedCopyAfter);
        }
        // Closes the notices a case leaves open, since the next one counts them from zero. Destroy
        // on a top-level window is carried out later, by the event loop, so the pump below waits
        // until they are gone.
        for (wxWindow* window : wxTopLevelWindows)
            if (window != mainWindow) window->Destroy();
        PumpUntil([this] { return Notices("Ringtone not changed") == 0; });
    }
}

}  // namespace
