#pragma once

#include "engine/proxy/evcallchannelaction.h"
#include "engine/proxy/ilocalchanneleventshandler.h"
#include "engine/proxy/irecordingstate.h"

namespace mdl {

class LocalCallChannelProxyFsm;

// A state of the proxy's machine. By default a state answers every query with its queried
// channel and passes every signal it hears on as the proxy's own; states override what they
// treat otherwise. Entry and exit run when the machine switches states.
class ProxyState : public IRecordingState, public ILocalChannelEventsHandler {
public:
    explicit ProxyState(LocalCallChannelProxyFsm& machine) : machine_(machine) {}
    ProxyState(const ProxyState&) = delete;
    ProxyState& operator=(const ProxyState&) = delete;

    virtual void Entry() {}
    virtual void Exit() {}
    // Carries out the operation, or consumes it without effect.
    virtual void React(EvCallChannelAction& action) = 0;

    // Calls on `channel` the operation the action stands for, with its arguments, and stores
    // the result in the action. A voice-engine failure while restoring media leaves false.
    static void CarryOut(ILocalCallChannel& channel, EvCallChannelAction& action);

    bool IsIncoming() override;
    bool IsIncomingUnanswered() override;
    bool IsTerminated() override;
    bool IsHeldLocally() override;
    std::wstring GetStateText() override;
    bool IsIdle() override;
    bool CanAnswer() override;
    bool CanHangup() override;
    bool CanHold() override;
    bool CanResume() override;
    bool IsTransferring() override;
    bool CanTransfer() override;
    bool CanCompleteTransfer() override;
    bool CanSilenceRinger() override;
    bool GetParkState() override;
    bool CanRequeue() override;
    int GetHoldState() override;
    bool IsCampOnCall() override;
    int GetRecordingState() override;
    int GetRecordingAvailability() override;
    bool IsRecording() override;
    ILocalCallChannel::State GetState() override;
    bool OwnsCallId(const std::wstring& callId) override;
    bool HasTransferFailed() override;
    bool HasIncomingRefer() override;

    void OnChannelStopped(ILocalCallChannel& channel) override;
    void OnStateChanged(const ChannelPtr& channel) override;
    void OnLevelsChanged(const ChannelPtr& channel, int input, int output, int quality) override;
    void OnDurationChanged(const ChannelPtr& channel,
                           const boost::posix_time::time_duration& duration) override;
    void OnTransferCompleted(const ChannelPtr& channel, long code,
                             const std::wstring& destination) override;
    void OnSilentMicrophone(const ChannelPtr& channel, bool silent) override;
    void OnCallFailure(const ChannelPtr& channel, const std::wstring& text) override;
    void OnHoldReminder(const ChannelPtr& channel) override;
    void OnAnswerRequested(const ChannelPtr& channel) override;
    void OnTerminated(ICallControl& channel, sip::TerminatedReason reason, int code) override;
    void OnRecordingRequestDone(const ChannelPtr& channel, bool start, bool succeeded,
                                int code) override;
    void OnHoldSucceeded(ICallControl& channel) override;
    void OnHoldFailed(ICallControl& channel) override;
    void OnUnholdSucceeded(ICallControl& channel) override;
    void OnUnholdFailed(ICallControl& channel) override;
    void OnTransferSucceeded(ICallControl& channel) override;
    void OnTransferFailed(ICallControl& channel) override;

protected:
    // The channel whose answers are the call's in this state.
    virtual ILocalCallChannel& Queried() = 0;

    LocalCallChannelProxyFsm& machine_;
};

}  // namespace mdl
