#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <wx/panel.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "calls/callcontrolstatusmenu.h"
#include "engine/media/isoundsettings.h"

class wxBitmapButtonEx;
class wxScrollEvent;
class wxSlider;
class wxStaticBitmap;

namespace gui {

// The audio strip of a main view: the call-with device button and its menu, the microphone mute
// button, the headset/speaker profile switch (its image shows the speaker volume level) and the
// speaker volume slider. It drives the sound settings and follows their notices; a mixer that
// fails or a device that vanishes only leaves a control as it was. A child window of its view;
// GUI thread only.
class AudioControlPanel final : public wxPanel {
public:
    static constexpr int kDeviceButtonId = 6043;
    static constexpr int kMuteButtonId = 6027;
    static constexpr int kSpeakerButtonId = 6028;
    static constexpr int kVolumeMax = 255;
    static constexpr const wchar_t* kLogoImage = L"powered_by_about.png";

    struct Services {
        mdl::ISoundSettings* sound = nullptr;
        // The call-with menu's services; its settings also keep "/Audio/Profile".
        CallControlStatusMenu::Services menu;
        // Runs the slot after every new configuration of the account; may be empty.
        std::function<std::shared_ptr<boost::signals2::scoped_connection>(std::function<void()>)>
            connectSettingsUpdated;
        // Runs the slot whenever the server has answered the request for the registered devices;
        // may be empty.
        std::function<boost::signals2::connection(std::function<void()>)> connectDevicesAnswered;
    };

    AudioControlPanel(wxWindow* parent, bool vertical, Services services);
    ~AudioControlPanel() override;

    // Takes the stored answer place type as the shown device, when one is stored.
    void UpdateCallWithDevice();
    boost::signals2::connection ConnectSignal(const std::function<void()>& slot);
    void RefreshControls();

    // What the controls show: the device kind, the mute state and the volume level (0 to 3).
    int GetDeviceKind() const { return deviceKind_; }
    bool IsMuteShown() const { return muteShown_; }
    int GetSpeakerLevel() const { return speakerLevel_; }
    // The level set of a slider value on the 0 to 255 scale.
    static int LevelOf(int value);
    wxSlider* GetSlider() const { return slider_; }
    // The "powered by" logo at the strip's end; null when the skin has none.
    wxStaticBitmap* GetLogo() const { return logo_; }
    wxBitmapButtonEx* GetDeviceButton() const { return deviceButton_; }
    wxBitmapButtonEx* GetMuteButton() const { return muteButton_; }
    wxBitmapButtonEx* GetSpeakerButton() const { return speakerButton_; }
    // The device menu while it is popped up; null otherwise.
    CallControlStatusMenu* GetOpenMenu() const { return openMenu_; }

private:
    // The n, o, p, f and d images of one button look.
    using ImageSet = std::array<wxBitmap, 5>;

    void ShowMuteState(bool muted);
    void UpdateSpeakerButton();
    void ShowDeviceType(int kind);
    void ApplyCallWithDevice();
    void SelectDeviceType(const std::wstring& type);
    void OnDeviceChosen(int kind);
    void SetVolumeFromSlider();

    void OnMuteClicked(wxCommandEvent& event);
    void OnSpeakerClicked(wxCommandEvent& event);
    void OnDeviceClicked(wxCommandEvent& event);
    void OnThumbTrack(wxScrollEvent& event);
    void OnThumbRelease(wxScrollEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnSpeakerVolumeChanged();
    void OnMicMuteChanged(bool muted);
    void OnRegisteredDevicesAnswered();

    static ImageSet LoadImageSet(const std::wstring& base);
    static void ApplyImages(wxBitmapButtonEx* button, const ImageSet& images);

    Services services_;
    wxBitmapButtonEx* deviceButton_ = nullptr;
    wxBitmapButtonEx* muteButton_ = nullptr;
    wxBitmapButtonEx* speakerButton_ = nullptr;
    wxSlider* slider_ = nullptr;
    wxStaticBitmap* logo_ = nullptr;
    ImageSet muteImages_;
    ImageSet unmuteImages_;
    std::array<ImageSet, CallControlStatusMenu::kLastKind + 1> deviceImages_;
    std::array<ImageSet, 4> speakerLevels_;
    std::array<ImageSet, 4> headsetLevels_;
    bool muteShown_ = false;
    bool dragging_ = false;
    int deviceKind_ = 0;
    int speakerLevel_ = 0;
    CallControlStatusMenu* openMenu_ = nullptr;
    mdl::ISoundSettings::Connection volumeChanged_;
    mdl::ISoundSettings::Connection micMuteChanged_;
    mdl::ISoundSettings::Connection devicesChecked_;
    std::shared_ptr<boost::signals2::scoped_connection> settingsUpdated_;
    boost::signals2::scoped_connection devicesAnswered_;
    boost::signals2::signal<void()> changed_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
