#pragma once

#include <string>

namespace mdl {

// The engine's sound and window requests to the user interface, which implements it. Each call
// channel holds the account's handler. GUI thread only.
class IAlertHandler {
public:
    virtual ~IAlertHandler() = default;

    // The path of the alerting (ringback) sound file.
    virtual std::wstring GetAlertingSoundPath() = 0;
    virtual void PlayAutoAnswerSound() = 0;
    // Plays the hang-up sound once.
    virtual void PlayHangupSound() = 0;
    virtual void RequestUserAttention() = 0;
    virtual void ShowMainWindow(bool raise) = 0;
    // Starts the looping ring tone of an incoming call.
    virtual void StartAlertRing() = 0;
    // Starts the ring tone for a call arriving while another call runs.
    virtual void StartAlertRingInCall() = 0;
    // Stops every ring and alert sound.
    virtual void StopAlerts() = 0;
};

}  // namespace mdl
