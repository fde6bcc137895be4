/*
 * Builds a row of image buttons and a volume slider and keeps them in step with the sound settings
 * and the stored answer place type. Mute clicks and slider moves are written to the sound
 * settings, and the display follows when those report back through the connections made in the
 * constructor. A profile click writes the app setting and refreshes at once, and a device click
 * pops up a menu whose choice comes back through OnDeviceChosen. The speaker button takes its
 * level from the slider's position, so the slider has to be set before UpdateSpeakerButton runs.
 * deviceKind_ is the remembered device that refreshes draw again.
 */
#include "calls/audiocontrolpanel.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>

#include "engine/core/settingschangeset.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/audio/mixerexception.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_audioPanelChannel(L"gui");

// The order is fixed by ApplyImages, which picks the images by index: label, current, pressed,
// focus, disabled.
constexpr const wchar_t* kStates[] = {L"_n.png", L"_o.png", L"_p.png", L"_f.png", L"_d.png"};
// Indexed by the result of LevelOf, so level 2 loads "speaker_level_two" and "headset_level_two".
constexpr const wchar_t* kLevelWords[] = {L"zero", L"one", L"two", L"three"};
// The device button's images per device kind 0 to 7.
constexpr const wchar_t* kDeviceImages[] = {
    L"device_desktop", L"device_deskphone", L"device_mobile",  L"device_all",
    L"device_fxs",     L"device_pbx",       L"device_unknown", L"device_fax"};
const std::wstring kProfileKey = L"/Audio/Profile";

// Runs `step`; a failing mixer leaves the controls as they are.
template <typename Step>
void IgnoringMixerFailure(const wchar_t* where, Step step) {
    // A throw abandons the rest of the step but keeps what it has already done. Exceptions of
    // other types pass through to the caller.
    try {
        step();
    } catch (const MixerException& error) {
        ORLISK_LOG(g_audioPanelChannel, orlisk::sev::warning)
            << L"AudioControlPanel::" << where << L": mixer failure: " << error.what();
    }
}

// The colour a window shows: GTK draws one without a colour of its own over its parent.
wxColour ShownBackground(const wxWindow* window) {
    // The walk starts at the window itself, so its own colour wins over that of a parent.
    for (const wxWindow* at = window; at != nullptr; at = at->GetParent())
        if (at->UseBgCol()) return at->GetBackgroundColour();
    // No window up to the top level has set a colour, so the toolkit's default for this window is
    // used.
    return window->GetBackgroundColour();
}

}  // namespace

// The slider has no fixed id, so the scroll entries take wxID_ANY. Thumb tracking and release have
// handlers of their own because they maintain dragging_; the other scroll events just apply the
// slider's value.
wxBEGIN_EVENT_TABLE(AudioControlPanel, wxPanel)
    EVT_BUTTON(AudioControlPanel::kMuteButtonId, AudioControlPanel::OnMuteClicked)
    EVT_BUTTON(AudioControlPanel::kSpeakerButtonId, AudioControlPanel::OnSpeakerClicked)
    EVT_BUTTON(AudioControlPanel::kDeviceButtonId, AudioControlPanel::OnDeviceClicked)
    EVT_COMMAND_SCROLL_THUMBTRACK(wxID_ANY, AudioControlPanel::OnThumbTrack)
    EVT_COMMAND_SCROLL_THUMBRELEASE(wxID_ANY, AudioControlPanel::OnThumbRelease)
    EVT_COMMAND_SCROLL_TOP(wxID_ANY, AudioControlPanel::OnScroll)
    EVT_COMMAND_SCROLL_BOTTOM(wxID_ANY, AudioControlPanel::OnScroll)
    EVT_COMMAND_SCROLL_LINEUP(wxID_ANY, AudioControlPanel::OnScroll)
    EVT_COMMAND_SCROLL_LINEDOWN(wxID_ANY, AudioControlPanel::OnScroll)
    EVT_COMMAND_SCROLL_PAGEUP(wxID_ANY, AudioControlPanel::OnScroll)
    EVT_COMMAND_SCROLL_PAGEDOWN(wxID_ANY, AudioControlPanel::OnScroll)
    EVT_COMMAND_SCROLL_CHANGED(wxID_ANY, AudioControlPanel::OnScroll)
wxEND_EVENT_TABLE()

AudioControlPanel::AudioControlPanel(wxWindow* parent, bool vertical, Services services)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      services_(std::move(services)) {
    auto* mainSizer = new wxBoxSizer(vertical ? wxVERTICAL : wxHORIZONTAL);
    auto* inner = new wxBoxSizer(wxHORIZONTAL);
    mainSizer->Add(inner, 0);
    SetSizer(mainSizer);

    mdl::ISoundSettings& sound = *services_.sound;
    volumeChanged_ = sound.ConnectSpeakerVolumeChanged([this](int) { OnSpeakerVolumeChanged(); });
    micMuteChanged_ = sound.ConnectMicMuteChanged([this](bool muted) { OnMicMuteChanged(muted); });
    if (services_.connectSettingsUpdated)
        settingsUpdated_ = services_.connectSettingsUpdated([this] {
            ApplyCallWithDevice();
            ShowDeviceType(deviceKind_);
        });
    // The slot captures this. The connection is kept in a scoped_connection member, which cuts it
    // when the panel is destroyed.
    if (services_.connectDevicesAnswered)
        devicesAnswered_ =
            services_.connectDevicesAnswered([this] { OnRegisteredDevicesAnswered(); });

    muteImages_ = LoadImageSet(L"mute_mic_small");
    unmuteImages_ = LoadImageSet(L"unmute_mic_small");
    // deviceImages_ has kLastKind + 1 = 8 sets and kDeviceImages has 8 names. A new device kind
    // needs an entry in both, or this loop reads past the end of the names.
    for (size_t kind = 0; kind < deviceImages_.size(); ++kind)
        deviceImages_[kind] = LoadImageSet(kDeviceImages[kind]);
    for (size_t level = 0; level < 4; ++level) {
        speakerLevels_[level] = LoadImageSet(std::wstring(L"speaker_level_") + kLevelWords[level]);
        headsetLevels_[level] = LoadImageSet(std::wstring(L"headset_level_") + kLevelWords[level]);
    }

    // Each call puts a 5 pixel gap and then the button into the row, so the order of the calls is
    // the order on screen.
    const auto addButton = [&](int id, const ImageSet& images, const char* toolTip) {
        auto* button = new wxBitmapButtonEx(this, id, images[0], wxDefaultPosition, wxDefaultSize,
                                            wxBORDER_NONE, wxDefaultValidator, "button");
        ApplyImages(button, images);
        if (toolTip != nullptr) button->SetToolTip(wxGetTranslation(toolTip));
        inner->Add(5, 5);
        inner->Add(button, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
        return button;
    };
    deviceButton_ = addButton(kDeviceButtonId, deviceImages_[0], "Call With / Call Control");
    deviceButton_->Show();
    deviceButton_->Enable();
    // Needs deviceButton_, which it redraws through ShowDeviceType. It also passes the type on to
    // the call-control selection, so merely creating the panel sets that selection.
    ApplyCallWithDevice();
    muteButton_ = addButton(kMuteButtonId, muteImages_, "Mute Microphone");
    // No tooltip is given here because it depends on the audio profile; UpdateSpeakerButton sets
    // it.
    speakerButton_ = addButton(kSpeakerButtonId, speakerLevels_[0], nullptr);
    inner->Add(vertical ? 5 : 13, 5);

    auto* sliderColumn = new wxBoxSizer(wxVERTICAL);
    mainSizer->Add(sliderColumn, 0, wxALIGN_CENTER_VERTICAL);
    sliderColumn->Add(7, 7);
    slider_ = new wxSlider(this, wxID_ANY, 0, 0, kVolumeMax, wxDefaultPosition, wxDefaultSize,
                           wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    slider_->SetToolTip(wxGetTranslation("Speaker Volume"));
    DescribeAccessible(*slider_, {.role = AccessibleRole::Slider});
    sliderColumn->Add(slider_, 0);

    IResourceLoader2& resources = GetResourceLoader();
    if (resources.ResourceExists(kLogoImage)) {
        mainSizer->AddStretchSpacer(1);
        // The logo is drawn on a clear ground: it stands on the strip's own colour, in the
        // theme's inks.
        const wxBitmap& drawn = resources.GetBitmap(kLogoImage, wxBITMAP_TYPE_PNG);
        // The scale factor is carried over because the conversion to an image drops it; without it
        // a high-density logo would be laid out too large.
        const wxBitmap inked(
            Palette::Current().Inked(drawn.ConvertToImage(), ShownBackground(this)),
            wxBITMAP_SCREEN_DEPTH, drawn.GetScaleFactor());
        logo_ = new wxStaticBitmap(this, wxID_ANY, inked, wxDefaultPosition, wxDefaultSize, 0,
                                   "staticBitmap");
        mainSizer->Add(logo_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
    }
    // Until the sound devices are known there is no mute and no volume to show.
    UpdateSpeakerButton();
    // Registered last because RefreshControls uses the mute button, the slider and the speaker
    // button, which must exist by then.
    devicesChecked_ = sound.WhenDevicesChecked([this] { RefreshControls(); });
}

AudioControlPanel::~AudioControlPanel() = default;

AudioControlPanel::ImageSet AudioControlPanel::LoadImageSet(const std::wstring& base) {
    IResourceLoader2& resources = GetResourceLoader();
    ImageSet images;
    for (size_t state = 0; state < images.size(); ++state)
        images[state] = resources.GetBitmap(base + kStates[state], wxBITMAP_TYPE_PNG);
    return images;
}

// The first four images are set unconditionally. The disabled one is set only if it loaded, so a
// look may come without a "_d.png" file.
void AudioControlPanel::ApplyImages(wxBitmapButtonEx* button, const ImageSet& images) {
    button->SetBitmapLabel(images[0]);
    button->SetBitmapCurrent(images[1]);
    button->SetBitmapPressed(images[2]);
    button->SetBitmapFocus(images[3]);
    if (images[4].IsOk()) button->SetBitmapDisabled(images[4]);
}

// The slot runs after UpdateCallWithDevice and after a menu choice that changes the kind.
// ApplyCallWithDevice does not raise the signal.
boost::signals2::connection AudioControlPanel::ConnectSignal(const std::function<void()>& slot) {
    return changed_.connect(slot);
}

void AudioControlPanel::RefreshControls() {
    // Both reads share one guard: if the mute state cannot be read, the slider is left alone too,
    // while the redraw below still takes place.
    IgnoringMixerFailure(L"RefreshControls", [this] {
        ShowMuteState(services_.sound->GetMicMute());
        slider_->SetValue(services_.sound->GetSpeakerVolume());
    });
    // Has to follow the slider update, since the level image is worked out from the slider's
    // value.
    UpdateSpeakerButton();
    ShowDeviceType(deviceKind_);
    Refresh();
    Update();
}

void AudioControlPanel::ShowMuteState(bool muted) {
    // Skips reloading images that are already up. This relies on muteShown_ starting as false,
    // which matches the mute images the constructor gives the button.
    if (muted == muteShown_) return;
    // The button shows the action a click would take, not the state: while muted it carries the
    // unmute images.
    ApplyImages(muteButton_, muted ? unmuteImages_ : muteImages_);
    muteButton_->SetToolTip(wxGetTranslation(muted ? "Unmute Microphone" : "Mute Microphone"));
    muteShown_ = muted;
}

int AudioControlPanel::LevelOf(int value) {
    // With kVolumeMax 255 the step is 62.75, so 63 to 125 is level 1, 126 to 188 is level 2 and
    // 189 upwards is level 3.
    const double step = kVolumeMax / 4.0 - 1.0;
    // The cap is needed at the top of the scale: 255 / 62.75 gives 4, which would index past the
    // four image sets.
    int level = std::min(static_cast<int>(value / step), 3);
    // Level 0 is kept for silence. A value from 1 to 62 divides to 0 and is raised to 1, so a
    // quiet speaker does not look switched off.
    if (level == 0 && value != 0) level = 1;
    return level;
}

void AudioControlPanel::UpdateSpeakerButton() {
    speakerLevel_ = LevelOf(slider_->GetValue());
    // Profile 0 is the speaker and any other value counts as headset. The image shows the mode in
    // use, while the tooltip names the one a click switches to.
    const bool headset = services_.sound->GetAudioProfile() != 0;
    ApplyImages(speakerButton_, (headset ? headsetLevels_ : speakerLevels_)[speakerLevel_]);
    speakerButton_->SetToolTip(
        wxGetTranslation(headset ? "Activate Speaker Mode" : "Activate Headset Mode"));
}

void AudioControlPanel::ShowDeviceType(int kind) {
    // DeviceTypeFromString returns -1 for a type it does not know. Such a kind must not reach
    // deviceImages_, so the button is disabled and keeps its last image and tooltip.
    if (kind < 0 || kind > CallControlStatusMenu::kLastKind) {
        deviceButton_->Enable(false);
        return;
    }
    ApplyImages(deviceButton_, deviceImages_[kind]);
    deviceButton_->SetToolTip(CallControlStatusMenu::GetDeviceLabel(kind));
}

// Unlike ApplyCallWithDevice, this keeps the current kind when no type is stored and leaves the
// call-control selection alone. Listeners are told even if the kind stays the same.
void AudioControlPanel::UpdateCallWithDevice() {
    const std::wstring type = services_.menu.settings->GetAnswerPlaceType();
    if (!type.empty()) deviceKind_ = CallControlStatusMenu::DeviceTypeFromString(type);
    ShowDeviceType(deviceKind_);
    changed_();
}

void AudioControlPanel::SelectDeviceType(const std::wstring& type) {
    if (services_.menu.selectDeviceType) services_.menu.selectDeviceType(type);
}

void AudioControlPanel::ApplyCallWithDevice() {
    // Falls back to this computer when no type is stored, instead of keeping the previous kind.
    deviceKind_ = 0;
    const std::wstring type = services_.menu.settings->GetAnswerPlaceType();
    if (!type.empty()) deviceKind_ = CallControlStatusMenu::DeviceTypeFromString(type);
    // The name is made from the kind again, not passed on as stored: "mobile_voip" becomes kind 2
    // and is selected as "mobile", and an unknown type becomes -1 and is selected as "none".
    if (services_.menu.settings->IsCallControlEnabled() && !type.empty())
        SelectDeviceType(CallControlStatusMenu::DeviceTypeName(deviceKind_));
    else
        SelectDeviceType(L"soft");
    ShowDeviceType(deviceKind_);
}

void AudioControlPanel::OnMuteClicked(wxCommandEvent&) {
    // The button changes once the sound settings report the new state.
    IgnoringMixerFailure(L"OnMuteClicked",
                         [this] { services_.sound->SetMicMute(!services_.sound->GetMicMute()); });
}

void AudioControlPanel::OnSpeakerClicked(wxCommandEvent&) {
    {
        // The inner scope ends the change set before RefreshControls asks for the audio profile.
        mdl::IAppSettingsManager& settings = *services_.menu.settings;
        const std::wstring stored = settings.GetString(kProfileKey, L"Headset");
        mdl::SettingsChangeSet change(settings, 1);
        // Any stored text other than "Speaker" counts as headset and so switches to "Speaker".
        change.SetString(kProfileKey, stored == L"Speaker" ? L"Headset" : L"Speaker");
    }
    RefreshControls();
}

void AudioControlPanel::OnDeviceClicked(wxCommandEvent&) {
    // The menu lives on the stack for one popup. The connection is declared after it and is
    // therefore released before the menu is destroyed.
    CallControlStatusMenu menu(services_.menu);
    menu.BuildMenu();
    const boost::signals2::scoped_connection chosen =
        menu.ConnectDeviceChanged([this](int kind) { OnDeviceChosen(kind); });
    const wxPoint at = deviceButton_->GetPosition();
    // PopupMenu returns once the menu is closed, so GetOpenMenu hands out this pointer only while
    // the local menu is alive.
    openMenu_ = &menu;
    PopupMenu(&menu, at.x, at.y + deviceButton_->GetSize().y);
    openMenu_ = nullptr;
}

void AudioControlPanel::OnDeviceChosen(int kind) {
    // Choosing the device already shown redraws nothing and raises no signal.
    if (kind == deviceKind_) return;
    // Set before RefreshControls, which draws the button from this field.
    deviceKind_ = kind;
    RefreshControls();
    changed_();
}

void AudioControlPanel::SetVolumeFromSlider() {
    IgnoringMixerFailure(L"SetVolumeFromSlider",
                         [this] { services_.sound->SetSpeakerVolume(slider_->GetValue()); });
}

void AudioControlPanel::OnThumbTrack(wxScrollEvent&) {
    // Tells OnSpeakerVolumeChanged to leave the thumb alone until release; otherwise a reported
    // volume could pull it away from the pointer.
    dragging_ = true;
    SetVolumeFromSlider();
}

void AudioControlPanel::OnThumbRelease(wxScrollEvent&) { dragging_ = false; }

void AudioControlPanel::OnScroll(wxScrollEvent&) { SetVolumeFromSlider(); }

// A sink that vanished while its volume was reported can no longer be read: the slider then
// stays where it was.
void AudioControlPanel::OnSpeakerVolumeChanged() {
    if (!dragging_)
        IgnoringMixerFailure(L"OnSpeakerVolumeChanged",
                             [this] { slider_->SetValue(services_.sound->GetSpeakerVolume()); });
    // Runs during a drag as well, so the level image follows the thumb while the slider itself is
    // not written.
    UpdateSpeakerButton();
}

// With devices registered there is something to choose in the menu again.
void AudioControlPanel::OnRegisteredDevicesAnswered() {
    const CallControlStatusMenu::Services& menu = services_.menu;
    // An absent callback or an empty answer leaves the button as it is.
    if (!menu.registeredDevices || menu.registeredDevices().empty()) return;
    if (!menu.settings->IsCallControlEnabled() && !deviceButton_->IsShown()) deviceButton_->Show();
    deviceButton_->Enable();
    // A button that has just been shown gets its place in the row only through a new layout.
    Layout();
}

void AudioControlPanel::OnMicMuteChanged(bool muted) {
    // Holds back repainting while the button's images are swapped one after another.
    WindowFreezer freezer(this);
    ShowMuteState(muted);
}

}  // namespace gui
