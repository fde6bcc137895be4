#pragma once

#include <string>

#include "engine/calls/ialerthandler.h"

namespace mdl {

// The alert handler of an engine without a user interface: plays nothing and shows nothing.
class SilentAlertHandler final : public IAlertHandler {
public:
    std::wstring GetAlertingSoundPath() override { return {}; }
    void PlayAutoAnswerSound() override {}
    void PlayHangupSound() override {}
    void RequestUserAttention() override {}
    void ShowMainWindow(bool) override {}
    void StartAlertRing() override {}
    void StartAlertRingInCall() override {}
    void StopAlerts() override {}
};

}  // namespace mdl
