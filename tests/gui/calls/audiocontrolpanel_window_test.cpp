// The audio strip under Xvfb over the program's sound settings on a private PulseAudio server,
// whose null sink and source stand for the speaker and the microphone and are driven and read
// with pactl. Writes audio-panel.png and audio-panel-<theme>.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/slider.h>
#include <wx/statbmp.h>

#include "calls/audiocontrolpanel.h"
#include "engine/core/settingschangeset.h"
#include "engine/media/audiomanager.h"
#include "kit/frametest.h"
#include "mainview/viewkit.h"
#include "support/pulseaudioserver.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/palette.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;
using testsupport::Pactl;

const std::string kSinkModule =
    "module-null-sink sink_name=PanelOut sink_properties=device.description=PanelOut";

class AudioControlPanelTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        sinkModule = Pactl("load-module " + kSinkModule);
        Pactl("load-module module-null-source source_name=PanelMic description=PanelMic");
        {
            mdl::SettingsChangeSet devices(*services.settings, 1);
            for (const wchar_t* profile : {L"Speaker", L"Headset"}) {
                const std::wstring base = std::wstring(L"/Audio/") + profile;
                devices.SetString(base + L"/InputDevice", L"PanelMic");
                devices.SetString(base + L"/OutputDevice", L"PanelOut");
                devices.SetString(base + L"/RingerDevice", L"PanelOut");
            }
        }
        audio = std::make_unique<mdl::AudioManager>(store);
        ASSERT_TRUE(audio->GetSoundExists());
    }
    void TearDown() override {
        FrameTest::TearDown();
        audio.reset();
    }

    void OpenPanel() {
        strip = new gui::AudioControlPanel(
            panel, false,
            {.sound = audio.get(),
             .menu = {.settings = services.settings.get(),
                      .options = &services.options,
                      .answerPlaces = [this] { return services.remote->GetAnswerPlaces(); },
                      .registeredDevices = [this] { return devices; },
                      .selectDeviceType =
                          [this](const std::wstring& type) { selected.push_back(type); }},
             .connectSettingsUpdated =
                 [this](std::function<void()> slot) {
                     return services.ConnectRemoteSettingsUpdated(std::move(slot));
                 },
             .connectDevicesAnswered =
                 [this](std::function<void()> slot) {
                     return devicesAnswered.connect(std::move(slot));
                 }});
        changes = strip->ConnectSignal([this] { ++changeCount; });
        sizer->Add(strip, 0, wxEXPAND);
        ShowFrame();
        guitest::Settle();
    }
    // A scroll event of the slider at `value`, as the toolkit sends it.
    void Scroll(wxEventType type, int value) {
        wxSlider* slider = strip->GetSlider();
        slider->SetValue(value);
        wxScrollEvent event(type, slider->GetId(), value, wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->ProcessWindowEvent(event);
    }
    wxString ToolTip(wxWindow* window) const { return window->GetToolTipText(); }

    testsupport::PulseAudioServer pulse;
    viewtest::TestViewServices services;
    // The store the sound settings follow: the view services' own.
    std::shared_ptr<mdl::ISettingsManager> store{services.settings.get(),
                                                 [](mdl::ISettingsManager*) {}};
    std::unique_ptr<mdl::AudioManager> audio;
    std::string sinkModule;
    gui::AudioControlPanel* strip = nullptr;
    boost::signals2::scoped_connection changes;
    int changeCount = 0;
    std::vector<std::wstring> selected;
    // The registered devices of the server's last answer, and that answer's arrival.
    std::vector<gui::CallControlStatusMenu::RegisteredDevice> devices;
    boost::signals2::signal<void()> devicesAnswered;
};

TEST_F(AudioControlPanelTest, TheMuteButtonMutesTheMicrophoneAndFollowsItsChanges) {
    OpenPanel();
    EXPECT_FALSE(strip->IsMuteShown());
    EXPECT_EQ(ToolTip(strip->GetMuteButton()), "Mute Microphone");

    ClickOn(strip->GetMuteButton());
    EXPECT_TRUE(PumpUntil([] { return Pactl("get-source-mute PanelMic") == "Mute: yes"; }, 5s));
    ASSERT_TRUE(PumpUntil([&] { return strip->IsMuteShown(); }, 5s));
    EXPECT_EQ(ToolTip(strip->GetMuteButton()), "Unmute Microphone");
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "audio-panel.png"));

    // Unmuted elsewhere: the button follows.
    Pactl("set-source-mute PanelMic 0");
    EXPECT_TRUE(PumpUntil([&] { return !strip->IsMuteShown(); }, 5s));
    EXPECT_EQ(ToolTip(strip->GetMuteButton()), "Mute Microphone");
}

// The "powered by" logo stands on the strip's own colour, as no light block of its own, and its
// text and mark read on it in the theme. Writes audio-panel-<theme>.png.
TEST_F(AudioControlPanelTest, TheLogoStandsOnTheStripsColourAndReadsInTheTheme) {
    OpenPanel();
    const wxStaticBitmap* logo = strip->GetLogo();
    ASSERT_NE(logo, nullptr);
    const wxRect area = guitest::ScreenRect(logo);
    // The strip itself, in the stretch before the logo.
    const std::string behind = guitest::ScreenPixel(wxPoint(area.x - 3, area.y + area.height / 2))
                                   .GetAsString(wxC2S_HTML_SYNTAX)
                                   .ToStdString();
    const wxImage shown = guitest::ScreenImage(area);
    EXPECT_EQ(guitest::CommonestColour(shown).GetAsString(wxC2S_HTML_SYNTAX).ToStdString(), behind);
    EXPECT_GE(guitest::ShownContrast(shown), gui::Palette::kMinContrast);
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(
        guitest::ArtefactFolder() / ("audio-panel-" + guitest::ThemeName() + ".png")));
}

TEST_F(AudioControlPanelTest, ADragSetsTheVolumeAndReportsWaitForTheRelease) {
    OpenPanel();
    Scroll(wxEVT_SCROLL_THUMBTRACK, 128);
    ASSERT_TRUE(PumpUntil([&] { return std::abs(audio->GetSpeakerVolume() - 128) <= 1; }, 5s))
        << Pactl("get-sink-volume PanelOut");
    // The strip hears of the new volume from the sound server, a moment after it is set.
    EXPECT_TRUE(PumpUntil([&] { return strip->GetSpeakerLevel() == 2; }, 5s))
        << strip->GetSpeakerLevel();

    // Reported while the thumb is held: the thumb stays under the pointer.
    Pactl("set-sink-volume PanelOut 20%");
    ASSERT_TRUE(PumpUntil([&] { return audio->GetSpeakerVolume() < 100; }, 5s));
    Pump(300ms);
    EXPECT_EQ(strip->GetSlider()->GetValue(), 128);

    Scroll(wxEVT_SCROLL_THUMBRELEASE, 128);
    Pactl("set-sink-volume PanelOut 100%");
    EXPECT_TRUE(PumpUntil([&] { return strip->GetSlider()->GetValue() == 255; }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return strip->GetSpeakerLevel() == 3; }, 5s))
        << strip->GetSpeakerLevel();

    // A click beside the thumb moves it by a page: also a volume.
    Scroll(wxEVT_SCROLL_PAGEUP, 0);
    EXPECT_TRUE(PumpUntil([&] { return audio->GetSpeakerVolume() == 0; }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return strip->GetSpeakerLevel() == 0; }, 5s));
}

TEST_F(AudioControlPanelTest, EachVolumeShowsItsLevelImages) {
    const std::vector<std::pair<int, int>> levels{{0, 0},   {1, 1},   {125, 1}, {126, 2},
                                                  {188, 2}, {189, 3}, {255, 3}};
    for (const auto& [value, level] : levels)
        EXPECT_EQ(gui::AudioControlPanel::LevelOf(value), level) << value;
}

TEST_F(AudioControlPanelTest, TheProfileButtonSwitchesBetweenHeadsetAndSpeaker) {
    OpenPanel();
    struct Case {
        const wchar_t* stored;  // null: the key is missing
        std::wstring next;
        wxString toolTip;
    };
    const std::vector<Case> cases{{nullptr, L"Speaker", "Activate Headset Mode"},
                                  {L"", L"Speaker", "Activate Headset Mode"},
                                  {L"Speaker", L"Headset", "Activate Speaker Mode"},
                                  {L"Headset", L"Speaker", "Activate Headset Mode"},
                                  {L"speaker", L"Speaker", "Activate Headset Mode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored ? c.stored : L"(missing)"));
        if (c.stored != nullptr) {
            mdl::SettingsChangeSet change(*services.settings, 1);
            change.SetString(L"/Audio/Profile", c.stored);
        }
        ClickOn(strip->GetSpeakerButton());
        EXPECT_EQ(services.settings->GetString(L"/Audio/Profile", L"(missing)"), c.next);
        EXPECT_EQ(ToolTip(strip->GetSpeakerButton()), c.toolTip);
    }
}

TEST_F(AudioControlPanelTest, TheDeviceButtonShowsTheStoredAnswerPlaceKind) {
    OpenPanel();
    EXPECT_EQ(selected, std::vector<std::wstring>{L"soft"});
    struct Case {
        std::wstring stored;
        bool callControl;
        int kind;
        wxString toolTip;  // empty: the button is disabled
        std::wstring selected;
    };
    const std::vector<Case> cases{
        {L"desktop", true, 1, "Call Using Desktop phone", L"desktop"},
        {L"mobile_voip", true, 2, "Call Using Mobile Phone", L"mobile"},
        {L"fax", true, 7, "Call Using Fax", L"fax"},
        {L"external_pbx", false, 5, "Call Using External PBX", L"soft"},
        {L"", true, 0, "Call Using Dialcraft", L"soft"},
        {L"pager", true, -1, "", L"none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        services.settings->SetAnswerPlaceType(c.stored);
        {
            mdl::SettingsChangeSet change(*services.settings, 1);
            change.SetInt(L"/general/enable-call-control", c.callControl ? 1 : 0);
        }
        strip->GetDeviceButton()->Enable();
        services.Provision(viewtest::ConfigurationDocument(0, 0, {}));
        EXPECT_EQ(strip->GetDeviceKind(), c.kind);
        EXPECT_EQ(selected.back(), c.selected);
        EXPECT_EQ(strip->GetDeviceButton()->IsEnabled(), !c.toolTip.empty());
        if (!c.toolTip.empty()) {
            EXPECT_EQ(ToolTip(strip->GetDeviceButton()), c.toolTip);
        }
    }
}

// A device button disabled for a type that names no device comes back once the server lists
// registered devices to choose from.
TEST_F(AudioControlPanelTest, RegisteredDevicesEnableTheDeviceButton) {
    services.settings->SetAnswerPlaceType(L"pager");
    OpenPanel();
    ASSERT_FALSE(strip->GetDeviceButton()->IsEnabled());
    devicesAnswered();
    EXPECT_FALSE(strip->GetDeviceButton()->IsEnabled()) << "an empty list";
    devices = {{L"d1", L"desktop", L""}};
    devicesAnswered();
    EXPECT_TRUE(strip->GetDeviceButton()->IsEnabled());
}

// The menu pops up under the button; choosing in it shows the new kind and tells the view once,
// choosing the kind shown tells nobody.
TEST_F(AudioControlPanelTest, TheDeviceMenuChangesTheShownKind) {
    services.Provision(
        "<user-info><user-settings><user-id>alice</user-id><answerplaces>"
        "<answerplace type=\"desktop\" label=\"Desk\" uri=\"sip:desk@lab.test\"/>"
        "<answerplace type=\"soft\" label=\"Here\" uri=\"sip:here@lab.test\"/>"
        "</answerplaces></user-settings></user-info>");
    OpenPanel();
    const auto chooseInPopup = [&](int id) {
        bool chosen = false;
        guitest::WhenMenuOpen chooser([&] {
            gui::CallControlStatusMenu* menu = strip->GetOpenMenu();
            if (menu != nullptr) {
                wxCommandEvent command(wxEVT_MENU, id);
                command.SetEventObject(menu);
                chosen = menu->ProcessEvent(command);
            }
            EXPECT_TRUE(guitest::PressKey(strip->GetDeviceButton(), WXK_ESCAPE));
        });
        chooser.Start();
        ClickOn(strip->GetDeviceButton());
        PumpUntil([&] { return strip->GetOpenMenu() == nullptr; }, 5s);
        return chosen;
    };
    ASSERT_TRUE(chooseInPopup(1170));
    EXPECT_EQ(strip->GetDeviceKind(), 1);
    EXPECT_EQ(ToolTip(strip->GetDeviceButton()), "Call Using Desktop phone");
    EXPECT_EQ(changeCount, 1);
    EXPECT_EQ(services.settings->GetAnswerPlaceType(), L"desktop");

    ASSERT_TRUE(chooseInPopup(1170));
    EXPECT_EQ(changeCount, 1) << "the kind shown already";
}

// The sink goes between the report of its new volume and the panel's reading of it: the
// listeners after the panel still hear the report, and the panel keeps working.
TEST_F(AudioControlPanelTest, ASinkThatVanishesWhileItsVolumeIsReportedDoesNoHarm) {
    bool unloaded = false;
    const auto before = audio->ConnectSpeakerVolumeChanged([&](int) {
        if (unloaded) return;
        unloaded = true;
        Pactl("unload-module " + sinkModule);
    });
    OpenPanel();
    bool heardAfter = false;
    const auto after = audio->ConnectSpeakerVolumeChanged([&](int) { heardAfter = true; });
    const int shown = strip->GetSlider()->GetValue();
    Pactl("set-sink-volume PanelOut 35%");
    ASSERT_TRUE(PumpUntil([&] { return unloaded; }, 5s));
    Pump(300ms);
    EXPECT_TRUE(heardAfter);
    EXPECT_EQ(strip->GetSlider()->GetValue(), shown);
    ClickOn(strip->GetMuteButton());
    EXPECT_TRUE(PumpUntil([&] { return strip->IsMuteShown(); }, 5s));
}

}  // namespace
