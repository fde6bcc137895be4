// The Options dialog's Audio page during a real call: alice's engine signed in to the lab server
// and its registrar with the program's sound settings on a private PulseAudio server, bob a
// baresip phone. The call's streams are watched where the sound server shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <wx/choice.h>

#include "baresipphone.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/media/audiomanager.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "optionskit.h"
#include "platform/audio/sounddevices.h"
#include "platform/linux/glibeventloop.h"
#include "preferences/audiosettings.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using testsupport::Pactl;

// Removes the indentation of pactl's listing, so that fields can be matched by their beginning. A
// line of blanks alone becomes empty.
std::string Trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The server name of the device that the stream called `stream` runs on, as `pactl list`
// reports it; nullopt while there is no such stream. `kind` is "sink-inputs" or
// "source-outputs".
std::optional<std::string> DeviceOfStream(const std::string& kind, const std::string& stream) {
    // Works in two steps, since the long listing names a stream's device by index only: find the
    // stream's block and note the index, then look that index up in the short list of devices.
    const bool playback = kind == "sink-inputs";
    const std::string deviceField = playback ? "Sink: " : "Source: ";
    std::istringstream listing(Pactl("list " + kind));
    std::string device;
    std::optional<std::string> found;
    for (std::string line; std::getline(listing, line);) {
        const std::string field = Trimmed(line);
        // A new block begins, so the previous stream's device is forgotten and cannot be credited
        // to this one.
        if (field.starts_with(playback ? "Sink Input #" : "Source Output #")) device.clear();
        if (field.starts_with(deviceField)) device = field.substr(deviceField.size());
        // The name stands in the block's properties, after its device line, so `device` is already
        // filled when the name matches. If several streams share the name, the last one counts.
        if (field == "media.name = \"" + stream + "\"") found = device;
    }
    if (!found) return std::nullopt;
    std::istringstream devices(
        Pactl(std::string("list short ") + (playback ? "sinks" : "sources")));
    for (std::string line; std::getline(devices, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (index == *found) return name;
    }
    // The index is missing from the second listing, as when the device went away between the two
    // calls. "#" and the index keep this apart from "no such stream" and show up in a failure
    // message.
    return std::string("#") + *found;
}

bool Listed(const wave::DeviceList& devices, const std::wstring& wanted) {
    for (const auto& [index, name] : devices)
        if (name == wanted) return true;
    return false;
}

// Selects `text` in `choice` as the user's pick does, event included.
void Pick(wxChoice* choice, const wxString& text) {
    // Case-sensitive, as the test names devices exactly as the server describes them.
    const int index = choice->FindString(text, true);
    ASSERT_NE(index, wxNOT_FOUND) << text;
    choice->SetSelection(index);
    // SetSelection sends no event of its own, so the one a real pick would send is built by hand
    // and handed to the control.
    wxCommandEvent picked(wxEVT_CHOICE, choice->GetId());
    picked.SetEventObject(choice);
    picked.SetInt(index);
    picked.SetString(text);
    choice->GetEventHandler()->ProcessEvent(picked);
}

// Holds both ends of the call. The servers are members, so they are up before the constructor body
// runs and pactl can reach the private sound server.
class LiveCallDeviceTest : public optionstest::OptionsFixture {
protected:
    LiveCallDeviceTest() {
        // baresip takes only SRTP calls.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
        Pactl(
            "load-module module-null-sink sink_name=desk_sink "
            "sink_properties=device.description=DeskSpeakers");
        Pactl("load-module module-null-source source_name=desk_source description=DeskMic");
    }

    void SetUp() override {
        OptionsFixture::SetUp();
        // New devices reach the program's lists with some delay, and the dialog can offer only
        // what is listed when it opens.
        ASSERT_TRUE(PumpUntil([] {
            return Listed(wave::GetOutputDevices(), L"DeskSpeakers") &&
                   Listed(wave::GetInputDevices(), L"DeskMic");
        }));
        // The program's sound settings over the store the dialog writes.
        audio = std::make_unique<mdl::AudioManager>(store);
        // The dialog and alice's engine share this one object, which is how a choice confirmed in
        // the dialog can reach a call already running.
        services.soundSettings = [this] { return audio.get(); };
        alice = std::make_unique<e2e::HeadlessPhone>(
            loop, lab, registrar, e2e::HeadlessPhone::Options{.soundSettings = audio.get()});
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    void TearDown() override {
        // SetUp may have failed before alice was made.
        if (alice) {
            alice->CallManager().HangupAllCalls();
            // The hangup finishes asynchronously, so the phone is kept until its last call is
            // gone, for at most 10 seconds.
            alice->Await([&] { return alice->CallManager().GetCallsCount() == 0; }, 10s);
            alice.reset();
        }
        OptionsFixture::TearDown();
        // Released last: alice's engine held a plain pointer to it, and the dialog's services
        // reach it through the lambda set in SetUp.
        audio.reset();
    }

    // Declared first and so destroyed last, after the phones and servers declared below it.
    orlisk::GlibEventLoop loop;
    testsupport::PulseAudioServer pulse;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::BaresipPhone bob{registrar, {}};
    std::unique_ptr<mdl::AudioManager> audio;
    std::unique_ptr<e2e::HeadlessPhone> alice;
};

TEST_F(LiveCallDeviceTest, OkWithNewDevicesMovesTheRunningCallsAudio) {
    // The call must be running before the dialog opens; the test is about moving live streams, not
    // about choosing devices for a new call.
    const auto call = alice->Call(sip::NameAddr(bob.Aor()));
    ASSERT_TRUE(call);
    ASSERT_TRUE(
        alice->Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob.LogTail();
    // Nothing stored yet: the call runs on the server's default devices.
    ASSERT_TRUE(PumpUntil([] {
        return DeviceOfStream("sink-inputs", "Call playout") ==
                   std::string(testsupport::PulseAudioServer::kSink) &&
               DeviceOfStream("source-outputs", "Call capture") ==
                   std::string(testsupport::PulseAudioServer::kSource);
    })) << Pactl("list sink-inputs");

    gui::PreferenceDialog* dialog = Open();
    dialog->SelectPageByLabel("Audio");
    // Group 0 is the Speaker profile; within it entry 0 is the input device and entry 1 the output
    // device.
    const auto speaker = dialog->GetAudioPage()->GetDeviceChoices(0);
    Pick(speaker[0], "DeskMic");
    Pick(speaker[1], "DeskSpeakers");
    // Nothing moves before OK.
    guitest::Pump(300ms);
    EXPECT_EQ(DeviceOfStream("sink-inputs", "Call playout"),
              std::string(testsupport::PulseAudioServer::kSink));
    PressOk();

    // The streams move some time after OK, so each is polled for up to 20 seconds.
    EXPECT_TRUE(PumpUntil(
        [] { return DeviceOfStream("sink-inputs", "Call playout") == std::string("desk_sink"); },
        20s))
        << Pactl("list sink-inputs");
    EXPECT_TRUE(PumpUntil(
        [] {
            return DeviceOfStream("source-outputs", "Call capture") == std::string("desk_source");
        },
        20s))
        << Pactl("list source-outputs");
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected) << "the call goes on";

    // Back to the system default device: the streams follow again.
    Open()->SelectPageByLabel("Audio");
    // The first dialog closed with OK, so `speaker` is out of date and the choices are fetched
    // from the dialog now open.
    Pick(gui::PreferenceDialog::GetOpen()->GetAudioPage()->GetDeviceChoices(0)[1],
         "System default device");
    PressOk();
    EXPECT_TRUE(PumpUntil(
        [] {
            return DeviceOfStream("sink-inputs", "Call playout") ==
                   std::string(testsupport::PulseAudioServer::kSink);
        },
        20s))
        << Pactl("list sink-inputs");
    // Only the output was set back, so the microphone stays where the first OK put it.
    EXPECT_EQ(DeviceOfStream("source-outputs", "Call capture"), std::string("desk_source"));
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
}

}  // namespace
