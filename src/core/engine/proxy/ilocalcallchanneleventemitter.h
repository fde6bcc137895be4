#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "sipstack/dum/invitesessiontypes.h"

namespace mdl {

// How the proxy's states raise the proxy's own signals: each operation raises the signal of the
// same name with the proxy in front, so listeners never see an inner channel.
class ILocalCallChannelEventEmitter {
public:
    virtual ~ILocalCallChannelEventEmitter() = default;

    virtual void EmitRecordingRequestDone(bool start, bool succeeded, int code) = 0;
    virtual void EmitStateChanged() = 0;
    virtual void EmitLevelsChanged(int input, int output, int quality) = 0;
    virtual void EmitDurationChanged(const boost::posix_time::time_duration& duration) = 0;
    virtual void EmitTransferCompleted(long code, const std::wstring& destination) = 0;
    virtual void EmitSilentMicrophone(bool silent) = 0;
    virtual void EmitHoldReminder() = 0;
    virtual void EmitCallFailure(const std::wstring& text) = 0;
    virtual void EmitHoldSucceeded() = 0;
    virtual void EmitHoldFailed() = 0;
    virtual void EmitUnholdSucceeded() = 0;
    virtual void EmitUnholdFailed() = 0;
    virtual void EmitTransferSucceeded() = 0;
    virtual void EmitTransferFailed() = 0;
    virtual void EmitTerminated(sip::TerminatedReason reason, int code) = 0;
    virtual void EmitStopped() = 0;
    virtual void EmitAnswerRequested() = 0;
};

}  // namespace mdl
