#pragma once

#include <string>

namespace mdl {

// What a state of the call state machine allows: the call's display text, the guards of the
// user-interface buttons and what Hold, Unhold and the transfer operations return in it
// (ICallControl::OperationResult as int). The defaults are those of a state that overrides
// nothing.
class ILocalCallChannelActivityState {
public:
    virtual ~ILocalCallChannelActivityState() = default;

    virtual std::wstring GetStateText() const { return L"Unknown"; }
    virtual bool IsIdle() const { return false; }
    virtual bool CanAnswer() const { return false; }
    virtual bool CanHangup() const { return false; }
    virtual bool CanHold() const { return false; }
    virtual bool CanResume() const { return false; }
    virtual bool IsTransferring() const { return false; }
    virtual bool CanTransfer() const { return false; }
    virtual bool CanCompleteTransfer() const { return false; }
    virtual bool CanSilenceRinger() const { return false; }
    virtual bool IsPresent() const { return true; }
    virtual int GetHoldResult() const { return 1; }
    virtual int GetUnholdResult() const { return 0; }
    virtual int GetTransferResult() const { return 1; }
};

}  // namespace mdl
