#pragma once

#include <string>

#include "engine/core/ilocalcallchannel.h"

namespace mdl {

// The state-dependent answers of a proxied call: each state of the proxy's machine says which
// inner channel answers, or answers itself while the call moves between channels.
class IRecordingState {
public:
    virtual ~IRecordingState() = default;

    virtual bool IsIncoming() = 0;
    virtual bool IsIncomingUnanswered() = 0;
    virtual bool IsTerminated() = 0;
    virtual bool IsHeldLocally() = 0;
    virtual std::wstring GetStateText() = 0;
    virtual bool IsIdle() = 0;
    virtual bool CanAnswer() = 0;
    virtual bool CanHangup() = 0;
    virtual bool CanHold() = 0;
    virtual bool CanResume() = 0;
    virtual bool IsTransferring() = 0;
    virtual bool CanTransfer() = 0;
    virtual bool CanCompleteTransfer() = 0;
    virtual bool CanSilenceRinger() = 0;
    virtual bool GetParkState() = 0;
    virtual bool CanRequeue() = 0;
    virtual int GetHoldState() = 0;
    virtual bool IsCampOnCall() = 0;
    virtual int GetRecordingState() = 0;
    virtual int GetRecordingAvailability() = 0;
    virtual bool IsRecording() = 0;
    virtual ILocalCallChannel::State GetState() = 0;
    virtual bool OwnsCallId(const std::wstring& callId) = 0;
    virtual bool HasTransferFailed() = 0;
    virtual bool HasIncomingRefer() = 0;
};

}  // namespace mdl
