#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "engine/core/ilocalcallchannel.h"

namespace mdl {

// What a state of the proxy's machine hears from an inner channel, one handler per signal of
// the channel (ChannelConnectionHandler connects them). The stopped handler names the channel
// that stopped: the stopped signal itself carries nothing.
class ILocalChannelEventsHandler {
public:
    using ChannelPtr = ILocalCallChannel::ChannelPtr;

    virtual ~ILocalChannelEventsHandler() = default;

    virtual void OnChannelStopped(ILocalCallChannel& channel) = 0;
    virtual void OnStateChanged(const ChannelPtr& channel) = 0;
    virtual void OnLevelsChanged(const ChannelPtr& channel, int input, int output, int quality) = 0;
    virtual void OnDurationChanged(const ChannelPtr& channel,
                                   const boost::posix_time::time_duration& duration) = 0;
    virtual void OnTransferCompleted(const ChannelPtr& channel, long code,
                                     const std::wstring& destination) = 0;
    virtual void OnSilentMicrophone(const ChannelPtr& channel, bool silent) = 0;
    virtual void OnCallFailure(const ChannelPtr& channel, const std::wstring& text) = 0;
    virtual void OnHoldReminder(const ChannelPtr& channel) = 0;
    virtual void OnAnswerRequested(const ChannelPtr& channel) = 0;
    virtual void OnTerminated(ICallControl& channel, sip::TerminatedReason reason, int code) = 0;
    virtual void OnRecordingRequestDone(const ChannelPtr& channel, bool start, bool succeeded,
                                        int code) = 0;
    virtual void OnHoldSucceeded(ICallControl& channel) = 0;
    virtual void OnHoldFailed(ICallControl& channel) = 0;
    virtual void OnUnholdSucceeded(ICallControl& channel) = 0;
    virtual void OnUnholdFailed(ICallControl& channel) = 0;
    virtual void OnTransferSucceeded(ICallControl& channel) = 0;
    virtual void OnTransferFailed(ICallControl& channel) = 0;
};

}  // namespace mdl
