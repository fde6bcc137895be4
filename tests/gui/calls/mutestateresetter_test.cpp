// The microphone mute reset with the real sound settings on a private PulseAudio server, while
// the engine without windows holds two real calls with baresip phones through the lab.
#include "calls/mutestateresetter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "audiotestenvironment.h"
#include "baresipphone.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/media/audiomanager.h"
#include "headlessphone.h"
#include "platform/audio/sounddevices.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"

using namespace std::chrono_literals;
using mdl::ILocalCallChannel;

namespace {

// Asks the sound server itself through pactl, so the tests see the real state of the source and
// not just what the audio manager believes.
bool MicMutedAtServer() {
    return audiotest::Pactl("get-source-mute CallMic").find("yes") != std::string::npos;
}

// Holds one engine phone, alice, two baresip peers and a pair of null devices. Members are built
// top to bottom: the devices come first, and the lab and registrar exist before the phones that
// take them. Teardown runs the other way, so the audio manager goes before the devices it uses.
class MuteStateResetterTest : public ::testing::Test {
protected:
    MuteStateResetterTest() {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
        // Devices of their own: a change of the system's devices would rightly unmute.
        settings->Seed(L"/Audio/Speaker/InputDevice", L"CallMic");
        // Seeded in the constructor because the audio manager is given these settings later, in
        // SetUp.
        settings->Seed(L"/Audio/Speaker/OutputDevice", L"CallOut");
        settings->Seed(L"/Audio/Speaker/RingerDevice", L"CallOut");
    }

    void SetUp() override {
        const auto listed = [](const wave::DeviceList& devices, const wchar_t* wanted) {
            for (const auto& [index, name] : devices)
                if (name == wanted) return true;
            return false;
        };
        // The audio manager is made only once both null devices are listed, as its settings refer
        // to them by name. The wait goes through alice, up to 10 seconds.
        ASSERT_TRUE(alice.Await(
            [&] {
                return listed(wave::GetInputDevices(), L"CallMic") &&
                       listed(wave::GetOutputDevices(), L"CallOut");
            },
            10s));
        audio = std::make_unique<mdl::AudioManager>(settings);
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    std::shared_ptr<mdl::LocalCallChannel> Connect(const e2e::BaresipPhone& peer, bool hold) {
        auto call = alice.Call(sip::NameAddr(peer.Aor()), hold);
        // Expectations are used because a fatal assertion can't stand in a function that returns a
        // value. A null call comes back as null, but a call that doesn't connect within 30 seconds
        // is still returned, with the failure already recorded.
        EXPECT_TRUE(call != nullptr);
        if (!call) return call;
        EXPECT_TRUE(
            alice.Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s))
            << peer.LogTail();
        return call;
    }

    // Polls the same call manager that the resetter is given, for at most 20 seconds.
    bool AwaitCalls(unsigned count) {
        return alice.Await([&] { return alice.CallManager().GetCallsCount() == count; }, 20s);
    }

    audiotest::ScopedModule mic{"module-null-source source_name=CallMic description=CallMic"};
    audiotest::ScopedModule out{
        "module-null-sink sink_name=CallOut sink_properties=device.description=CallOut"};
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{audiotest::Loop(), lab, registrar, {}};
    e2e::BaresipPhone bob{registrar, {}};
    e2e::BaresipPhone carol{registrar, {.user = "carol", .password = "carol-secret"}};
    std::unique_ptr<mdl::AudioManager> audio;
};

TEST_F(MuteStateResetterTest, MicrophoneIsUnmutedWhenTheLastCallEnds) {
    // Made before the first call, so it is there for the whole life of both.
    gui::MuteStateResetter resetter(alice.CallManager(), *audio);
    auto first = Connect(bob, false);
    auto second = Connect(carol, true);
    ASSERT_TRUE(first && second);

    audio->SetMicMute(true);
    ASSERT_TRUE(MicMutedAtServer());

    // The count goes from 2 to 1 here. The mute has to survive that step; only the step from 1 to
    // 0 may lift it.
    first->HangupClick();
    ASSERT_TRUE(AwaitCalls(1)) << bob.LogTail();
    EXPECT_TRUE(MicMutedAtServer()) << "a call still runs";

    second->HangupClick();
    ASSERT_TRUE(AwaitCalls(0)) << carol.LogTail();
    // Checked once without waiting, so the reset must already have reached the server when the
    // count is seen at 0. The next check makes sure the audio manager agrees with the server.
    EXPECT_FALSE(MicMutedAtServer());
    EXPECT_FALSE(audio->GetMicMute());
}

TEST_F(MuteStateResetterTest, UnmutedMicrophoneIsLeftAlone) {
    gui::MuteStateResetter resetter(alice.CallManager(), *audio);
    int changes = 0;
    // Counts change notices from before the call until after its end. Zero means that neither
    // connecting nor hanging up touched the mute, which the final state alone could not show.
    const auto counted = audio->ConnectMicMuteChanged([&](bool) { ++changes; });
    auto call = Connect(bob, false);
    ASSERT_TRUE(call);
    call->HangupClick();
    ASSERT_TRUE(AwaitCalls(0)) << bob.LogTail();
    EXPECT_FALSE(MicMutedAtServer());
    EXPECT_EQ(changes, 0);
}

// The user's mute from before a call is the user's choice for that call too; its end resets it.
TEST_F(MuteStateResetterTest, AMuteSetBetweenCallsHoldsThroughTheNextCall) {
    gui::MuteStateResetter resetter(alice.CallManager(), *audio);
    // The mute is set while the call count is 0, so having no calls must not be enough to reset
    // it; a call has to end.
    audio->SetMicMute(true);
    ASSERT_TRUE(MicMutedAtServer());

    auto call = Connect(bob, false);
    ASSERT_TRUE(call);
    // Checked at the server and in the audio manager, since the start of a call could change
    // either one.
    EXPECT_TRUE(MicMutedAtServer());
    EXPECT_TRUE(audio->GetMicMute());

    call->HangupClick();
    ASSERT_TRUE(AwaitCalls(0)) << bob.LogTail();
    EXPECT_FALSE(MicMutedAtServer());
}

}  // namespace
