// The ringer of an incoming call on a real sound device: the engine without windows, signed in to
// the lab as alice, rings through the program's alert handler on the ringer device of a private
// PulseAudio server (a null sink whose monitor is recorded) while baresip calls; the call's row
// under Xvfb silences and unsilences the ringer, and answering stops it. Writes row-ringing.png.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/make_shared.hpp>

#include "audiotestenvironment.h"
#include "baresipphone.h"
#include "calls/alerthandler.h"
#include "calls/localcalllistitem.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/media/audiomanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "kit/simplelist.h"
#include "orliskutils/textconversion.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/resourceloader2.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

// The tone of ring.wav in the resource archive (resources/CMakeLists.txt).
constexpr double kRingHz = 440;

class RingerLabTest : public guitest::FrameTest {
protected:
    RingerLabTest() {
        // baresip takes only SRTP calls.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
        settings->Seed(L"/Audio/Speaker/InputDevice", L"CallMic");
        settings->Seed(L"/Audio/Speaker/OutputDevice", L"CallOut");
        settings->Seed(L"/Audio/Speaker/RingerDevice", L"Ringer");
    }
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(alice.Await(
            [] { return audiotest::IndexOf(wave::PulseGetSoundDeviceNames(true), L"Ringer") >= 0; },
            10s));
        ringerIndex = audiotest::IndexOf(wave::PulseGetSoundDeviceNames(true), L"Ringer");
        audio = std::make_unique<mdl::AudioManager>(settings);
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        list = new guitest::SimpleList(panel);
        sizer->Add(list, 1, wxEXPAND);
        sizer->Add(new gui::ZiruDerPanel(cards, panel), 0, wxEXPAND);
        ShowFrame();
    }
    void TearDown() override {
        alice.CallManager().HangupAllCalls();
        alice.Await([&] { return alice.CallManager().GetCallsCount() == 0; }, 10s);
        FrameTest::TearDown();
    }

    // The row of `call` as the call list makes it, selected so that its buttons show.
    gui::LocalCallListItem* AddRow(std::shared_ptr<mdl::ILocalCallChannel> call) {
        auto* row = new gui::LocalCallListItem(
            list, list, std::move(call), false,
            gui::LocalCallListItem::Services{.alerts = handler.get(),
                                             .localCalls = &alice.CallManager(),
                                             .settings = settings.get(),
                                             .cards = cards});
        list->AddItem(row);
        list->SelectItem(row, true);
        panel->Layout();
        return row;
    }
    wxBitmapButtonEx* FindButton(gui::LocalCallListItem* row, const wxString& toolTip) {
        for (wxWindow* child : row->GetChildren()) {
            auto* button = dynamic_cast<wxBitmapButtonEx*>(child);
            if (button != nullptr && button->IsShownOnScreen() &&
                button->GetToolTipText() == toolTip)
                return button;
        }
        return nullptr;
    }
    double Rung() const { return recorder->SecondsOf(kRingHz, 0.05, 1.0); }
    // Whether the ringer plays on: `seconds` more of the ring reach its sink within 10 s.
    bool RingsOn(double seconds = 0.3) {
        const double before = Rung();
        return alice.Await([&] { return Rung() >= before + seconds; }, 10s);
    }
    // Whether the ringer fell silent: no stream is left on its sink and the recording of the
    // following half second holds no ring.
    bool Silent() {
        if (!alice.Await([&] { return audiotest::StreamsOn(ringerIndex) == 0; }, 5s)) return false;
        const double before = Rung();
        alice.Talk(500ms);
        return Rung() == before;
    }

    audiotest::ScopedModule ringerSink{
        "module-null-sink sink_name=ringer sink_properties=device.description=Ringer"};
    audiotest::ScopedModule callSink{
        "module-null-sink sink_name=callout sink_properties=device.description=CallOut"};
    audiotest::ScopedModule callMic{"module-null-source source_name=callmic description=CallMic"};
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    testsupport::TempDir resourceBase;
    gui::ResourceLoader2 resources{resourceBase.Path().wstring(),
                                   orlisk::ToWideString(DIALCRAFT_RESOURCE_DIR)};
    std::unique_ptr<mdl::AudioManager> audio;
    // The program's alert handler on the account's sound devices.
    std::shared_ptr<mdl::AlertHandler> handler =
        std::make_shared<mdl::AlertHandler>(mdl::AlertHandler::Services{
            .resources = &resources,
            .settings = settings.get(),
            .soundSettings = [this] { return audio.get(); },
            .localCalls = [this] { return &alice.CallManager(); },
            .language = [] { return std::wstring(); },
            .mainView = [] { return nullptr; },
        });
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{audiotest::Loop(), lab, registrar, {.alertHandler = handler}};
    e2e::BaresipPhone bob{registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    guitest::SimpleList* list = nullptr;
    int ringerIndex = -1;
    std::optional<audiotest::Recorder> recorder;
};

TEST_F(RingerLabTest, AnIncomingCallRingsOnTheRingerUntilTheRowSilencesItOrAnswers) {
    recorder.emplace("ringer");
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + registrar.Domain()));
    ASSERT_TRUE(alice.Await([&] { return alice.Incoming() != nullptr; }, 20s)) << bob.LogTail();
    const auto call = alice.Incoming();
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kRinging; }, 10s));
    gui::LocalCallListItem* row = AddRow(call);
    EXPECT_TRUE(RingsOn()) << Rung();
    EXPECT_EQ(audiotest::StreamsOn(ringerIndex), 1);
    ASSERT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "row-ringing.png"));

    ASSERT_NE(FindButton(row, "Mute Ringer"), nullptr);
    ClickOn(FindButton(row, "Mute Ringer"));
    EXPECT_TRUE(Silent()) << Rung();
    ASSERT_NE(FindButton(row, "Unmute Ringer"), nullptr);
    ClickOn(FindButton(row, "Unmute Ringer"));
    EXPECT_TRUE(RingsOn()) << Rung();

    ASSERT_NE(FindButton(row, "Answer Call"), nullptr);
    ClickOn(FindButton(row, "Answer Call"));
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 20s))
        << bob.LogTail();
    EXPECT_TRUE(Silent()) << Rung();
    call->HangupClick();
    EXPECT_TRUE(alice.Await([&] { return alice.CallManager().GetCallsCount() == 0; }, 20s));
}

}  // namespace
