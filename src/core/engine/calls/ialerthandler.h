#pragma once

#include <string>

namespace mdl {

// The engine's sound and window requests to the user interface, which implements it. Ring tones
// and alert tones each have one player, so a new sound replaces the one of its kind. Each call
// channel holds the account's handler. GUI thread only; never throws.
class IAlertHandler {
public:
    virtual ~IAlertHandler() = default;

    // Starts the looping ring tone of an incoming call.
    virtual void StartAlertRing() = 0;
    // Starts the softer ring for a call arriving while another call runs.
    virtual void StartAlertRingInCall() = 0;
    // Stops every ring and alert sound and the main window's flashing.
    virtual void StopAlerts() = 0;
    virtual void ShowMainWindow(bool raise) = 0;
    // Flashes the main window's task-bar entry until StopAlerts.
    virtual void RequestAttention() = 0;
    virtual void PlayChatSound() = 0;
    virtual void PlaySwoshSound() = 0;
    // Plays the hang-up sound once.
    virtual void PlayHangupSound() = 0;
    virtual void PlayAutoAnswerSound() = 0;
    // Loops the busy tone.
    virtual void PlayBusySound() = 0;
    virtual void PlayConnectErrorSound(bool loop) = 0;
    // The path of the alerting (ringback) sound file.
    virtual std::wstring GetAlertingSoundPath() = 0;
};

}  // namespace mdl
