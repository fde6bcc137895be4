#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/calls/ialerthandler.h"

namespace wave {
class WavePlayer;
}

namespace gui {
class AbstractView;
class IResourceLoader2;
}  // namespace gui

namespace mdl {

class ILocalCallManager;
class ISettingsManager;
class ISoundSettings;

// The user interface's answer to the engine's sound and window requests. One player rings
// (incoming calls) and one plays alert tones and short sounds, so the two can overlap and a new
// sound replaces the one on its player. Ring tones play on the ringer device, the in-call ring
// and alert tones on the output device, one-shot sounds on the system's default device. The
// application owns it and shares it with the engine; GUI thread only.
class AlertHandler final : public IAlertHandler {
public:
    // Where the handler finds what it needs: the resource loader and the settings store always,
    // the rest through getters that ask afresh and may be empty or answer null (no account
    // signed in, no main view shown).
    struct Services {
        gui::IResourceLoader2* resources = nullptr;
        ISettingsManager* settings = nullptr;
        std::function<ISoundSettings*()> soundSettings;
        std::function<ILocalCallManager*()> localCalls;
        // The provisioned language, which picks the alerting tone's locale folder.
        std::function<std::wstring()> language;
        std::function<gui::AbstractView*()> mainView;
    };

    explicit AlertHandler(Services services);
    ~AlertHandler() override;
    AlertHandler(const AlertHandler&) = delete;
    AlertHandler& operator=(const AlertHandler&) = delete;

    void StartAlertRing() override;
    void StartAlertRingInCall() override;
    void StopAlerts() override;
    void ShowMainWindow(bool raise) override;
    void RequestAttention() override;
    void PlayChatSound() override;
    void PlaySwoshSound() override;
    void PlayHangupSound() override;
    void PlayAutoAnswerSound() override;
    void PlayBusySound() override;
    void PlayConnectErrorSound(bool loop) override;
    std::wstring GetAlertingSoundPath() override;

    void PlayRingSound(const std::wstring& name, bool loop);
    void PlayAlertSound(const std::wstring& name, bool loop);
    // Once, on the default device.
    void PlaySound(const std::wstring& name);
    // False when the file cannot be played on the ringer device.
    bool PlayRingFile(const std::wstring& path, bool loop);

private:
    enum class Device { Ringer, Output, Default };

    // Replaces the player in `slot` by one for `path`; on failure logs `context` with the error
    // and keeps the slot as it was. False on failure.
    bool Play(std::unique_ptr<wave::WavePlayer>& slot, const std::wstring& path, Device device,
              bool loop, const wchar_t* context);
    std::uint32_t DeviceIndex(Device device) const;
    bool PopupOnIncomingCall() const;
    gui::AbstractView* MainView() const;
    bool InCall() const;

    Services services_;
    std::unique_ptr<wave::WavePlayer> ringPlayer_;
    std::unique_ptr<wave::WavePlayer> alertPlayer_;
};

}  // namespace mdl
