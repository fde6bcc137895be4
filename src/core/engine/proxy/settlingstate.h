#pragma once

#include "engine/proxy/proxystate.h"

namespace mdl {

// A state in which the call moves between channels: it is shown connected with recording
// switching, and offers nothing but hang-up until it has settled on one channel.
class SettlingState : public ProxyState {
public:
    using ProxyState::ProxyState;

    std::wstring GetStateText() override { return L"Connected"; }
    int GetHoldState() override { return ICallControl::NotAllowed; }
    int GetRecordingAvailability() override { return 1; }
    bool IsIncoming() override { return false; }
    bool IsIncomingUnanswered() override { return false; }
    bool IsTerminated() override { return false; }
    bool IsHeldLocally() override { return false; }
    bool IsIdle() override { return false; }
    bool CanAnswer() override { return false; }
    bool CanHold() override { return false; }
    bool CanResume() override { return false; }
    bool IsTransferring() override { return false; }
    bool CanTransfer() override { return false; }
    bool CanCompleteTransfer() override { return false; }
    bool CanSilenceRinger() override { return false; }
    bool GetParkState() override { return false; }
    bool CanRequeue() override { return false; }
    bool IsCampOnCall() override { return false; }
    bool HasTransferFailed() override { return false; }
    bool HasIncomingRefer() override { return false; }

    // Hold, transfer and recording outcomes belong to the move, not to the user.
    void OnTransferCompleted(const ChannelPtr&, long, const std::wstring&) override {}
    void OnHoldReminder(const ChannelPtr&) override {}
    void OnHoldSucceeded(ICallControl&) override {}
    void OnHoldFailed(ICallControl&) override {}
    void OnUnholdSucceeded(ICallControl&) override {}
    void OnUnholdFailed(ICallControl&) override {}
    void OnTransferSucceeded(ICallControl&) override {}
    void OnTransferFailed(ICallControl&) override {}
};

}  // namespace mdl
