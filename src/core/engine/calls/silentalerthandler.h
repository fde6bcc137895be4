#pragma once

#include <string>

#include "engine/calls/ialerthandler.h"

namespace mdl {

// The alert handler of an engine without a user interface: plays nothing and shows nothing.
// Test doubles derive from it to record the requests they care about.
class SilentAlertHandler : public IAlertHandler {
public:
    void StartAlertRing() override {}
    void StartAlertRingInCall() override {}
    void StopAlerts() override {}
    void ShowMainWindow(bool) override {}
    void RequestAttention() override {}
    void PlayChatSound() override {}
    void PlaySwoshSound() override {}
    void PlayHangupSound() override {}
    void PlayAutoAnswerSound() override {}
    void PlayBusySound() override {}
    void PlayConnectErrorSound(bool) override {}
    std::wstring GetAlertingSoundPath() override { return {}; }
};

}  // namespace mdl
