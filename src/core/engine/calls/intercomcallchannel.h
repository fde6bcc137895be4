#pragma once

#include <memory>
#include <string>

#include "engine/calls/iintercomchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/media/rtpdirection.h"

namespace mdl {

class ILocalCallManager;

// An intercom call, on either end: the caller's audio goes one way to the callee, whose phone
// takes the call at once on its loudspeaker with its microphone muted. An ordinary local call
// otherwise, except that it offers no answer, hold, park or transfer and no recording, and that
// its status reports stop at the state-changed signal. GUI thread only, like every channel.
class IntercomCallChannel final : public LocalCallChannel, public IIntercomChannel {
public:
    // The direction the SDP channel of a placed intercom call is built with: send only, nothing
    // is asked back of the callee.
    static constexpr RtpDirection kOutgoingDirection = kRtpSendOnly;

    // A placed intercom call; its SDP channel is built with kOutgoingDirection.
    IntercomCallChannel(std::wstring name, IUserAccount& account,
                        std::shared_ptr<IAlertHandler> alertHandler,
                        std::unique_ptr<ISdpChannel> sdp);
    // A received intercom call, whose SDP channel holds the session of the INVITE. With no
    // other call up, the audio profile "Headset" is switched to "Speaker" for the call's life.
    // The microphone is muted; when that fails the call is turned down rather than taken with
    // an open microphone.
    IntercomCallChannel(std::wstring name, IUserAccount& account,
                        std::shared_ptr<IAlertHandler> alertHandler,
                        std::unique_ptr<ISdpChannel> sdp, ILocalCallManager& manager,
                        std::wstring subject, int autoAnswerDelayMs);
    // Puts back the audio profile the call replaced, unless the user changed it meanwhile.
    ~IntercomCallChannel() override;

    int IsOutgoing() override { return outgoing_; }

    int GetRecordingAvailability() override { return 2; }
    bool IsIdle() override { return false; }
    bool CanAnswer() override { return false; }
    bool GetParkState() override { return false; }
    bool CanHold() override { return false; }
    bool IsTransferring() override { return false; }
    bool CanTransfer() override { return false; }
    bool CanCompleteTransfer() override { return false; }
    void SetStatus(const State& state) override;

private:
    void SetUpIncoming(ILocalCallManager& manager);

    int outgoing_;
    std::wstring savedProfile_;
};

}  // namespace mdl
