#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/calls/icalldiversions.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/proxy/evcallchannelaction.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "orliskutils/lazysignal.h"

namespace mdl {

class ICallChannelFactory;
class ILocalCallManager;
struct IncomingCallRequest;
struct OutgoingCallRequest;

// A call whose media runs on this computer, as the rest of the system holds it. It forwards
// every operation, through its state machine, to the inner channel that carries the call now,
// and raises every signal with itself as the call: while the call is recorded the inner channel
// may change, but name, remote party, contact and duration stay those of the call as created.
// The proxy of an intercom call is an IntercomCallChannelProxy, so that holders who tell calls
// apart by interface see what the call's own channel is. Shared-owned; GUI thread only.
class LocalCallChannelProxy : public ILocalCallChannel,
                              public ILocalCallChannelEventEmitter,
                              public ICallDiversions {
public:
    // Build the call's own channel through `factory`, which also builds any further channel the
    // call needs; the factory and the account outlive the proxy.
    static std::shared_ptr<LocalCallChannelProxy> CreateOutgoing(
        ICallChannelFactory& factory, IUserAccount& account, const OutgoingCallRequest& request);
    static std::shared_ptr<LocalCallChannelProxy> CreateIncoming(
        ICallChannelFactory& factory, IUserAccount& account, const IncomingCallRequest& request);
    // Wraps a channel built elsewhere; `outgoing` channels are kept until they stop. An intercom
    // channel gets the intercom proxy.
    static std::shared_ptr<LocalCallChannelProxy> Wrap(ICallChannelFactory& factory,
                                                       IUserAccount& account,
                                                       ILocalCallManager* manager, NewCallKit kit,
                                                       std::shared_ptr<ILocalCallChannel> channel,
                                                       bool inbound);

    ~LocalCallChannelProxy() override;

    // True for a call that came in.
    bool IsInboundCall() const { return inbound_; }
    // The channel that carries the call now.
    std::shared_ptr<ILocalCallChannel> GetCurrentChannel() const;

    // ICallControl
    void InitOutgoing() override;
    void AnswerClick() override;
    OperationResult Hold() override;
    int GetHoldState() override;
    OperationResult TransferToChannel(const std::shared_ptr<ICallControl>& other) override;
    bool IsCampOnCall() override;
    OperationResult Unhold() override;
    void HangupClick() override;
    bool IsHeldLocally() override;
    bool IsIncomingUnanswered() override;
    bool IsTerminated() override;
    Connection ConnectHoldSucceeded(const Slot& slot) override;
    Connection ConnectHoldFailed(const Slot& slot) override;
    Connection ConnectUnholdSucceeded(const Slot& slot) override;
    Connection ConnectUnholdFailed(const Slot& slot) override;
    Connection ConnectTransferSucceeded(const Slot& slot) override;
    Connection ConnectTransferFailed(const Slot& slot) override;
    Connection ConnectTerminated(const TerminatedSlot& slot) override;
    OperationResult TransferTo(const RemoteId& target, bool diversionBypass, bool toVoicemail,
                               bool waitForNotify) override;
    OperationResult TransferToNameAddr(const RemoteId& target) override;

    // IStoppable
    void Stop() override;
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

    // ILocalCallChannel
    std::wstring GetStateText() override;
    bool IsIncoming() override;
    std::wstring GetName() override;
    bool GetFailureInfo(CallFailureInfo& out) override;
    int GetTerminatedReason() override;
    int GetCancelCause() override;
    sip::NameAddr GetRemoteNameAddr() override;
    std::shared_ptr<IContact> GetRemoteContact() override;
    void Answer() override;
    Connection ConnectAnswerRequested(const ChannelSlot& slot) override;
    void Hangup() override;
    void HoldClick() override;
    void ResumeClick() override;
    void TransferClick() override;
    void TransferCancelClick() override;
    void SilenceRingerClick() override;
    void UnsilenceRingerClick() override;
    void HeadsetAcceptCall() override;
    void HeadsetTerminateCall() override;
    void HeadsetHoldCall() override;
    void HeadsetResumeCall() override;
    bool IsIdle() override;
    bool CanAnswer() override;
    bool CanHangup() override;
    bool CanHold() override;
    bool CanResume() override;
    bool IsTransferring() override;
    bool CanTransfer() override;
    bool CanCompleteTransfer() override;
    bool CanSilenceRinger() override;
    bool IsPresent() override;
    bool HasTransferFailed() override;
    bool HasIncomingRefer() override;
    State GetState() override;
    std::shared_ptr<Session> GetSession() override;
    bool GetAcdSupport(sip::NameAddr& out) override;
    void SetMicrophoneMute(bool mute) override;
    bool IsMicrophoneMuted() override;
    boost::posix_time::ptime GetStartTime() override;
    boost::posix_time::time_duration GetDuration() override;
    VoiceChannel* GetVoiceChannel() override;
    std::wstring GetSubject() override;
    std::wstring GetCallInformation() override;
    std::wstring GetCallId() override;
    bool OwnsCallId(const std::wstring& callId) override;
    bool IsConferenceCall() override;
    Connection ConnectStateChanged(const ChannelSlot& slot) override;
    Connection ConnectLevelsChanged(const LevelsSlot& slot) override;
    Connection ConnectDurationChanged(const DurationSlot& slot) override;
    Connection ConnectTransferCompleted(const TransferCompletedSlot& slot) override;
    Connection ConnectSilentMicrophone(const FlagSlot& slot) override;
    Connection ConnectHoldReminder(const ChannelSlot& slot) override;
    Connection ConnectCallFailure(const TextSlot& slot) override;
    void FireCallFailure(const std::wstring& text) override;
    // The inner channels run their own state work: on the proxy these do nothing.
    void DoCallingEntry() override {}
    void DoFailedEntry() override {}
    void DoFailedExit() override {}
    void DoInitialEntry() override {}
    void DoDisconnectingOutgoingEntry() override {}
    void DoDisconnectingIncomingEntry() override {}
    void DoRejectingEntry() override {}
    void DoTransferringEntry() override {}
    void DoTransferringExit() override {}
    void DoBlindTransferringEntry() override {}
    void DoBlindTransferringExit() override {}
    void DoHoldingOtherEntry() override {}
    void DoHoldingOtherExit() override {}
    void DoAttendedTransferringReplacesEntry() override {}
    void DoAttendedTransferringReplacesExit() override {}
    void DoUserInitiatedTransferEntry() override {}
    void DoInitOutgoing() override {}
    void ScheduleDelayedRemoval(int) override {}
    void SetStatus(const State&) override {}
    IUserAccount& GetUserAccount() override { return account_; }
    void StartDurationTimer() override {}
    void StopDurationTimer() override {}
    int GetRecordingState() override;
    int GetRecordingAvailability() override;
    bool IsRecording() override;
    void SetRecording(bool on) override;
    Connection ConnectRecordingRequestDone(const RecordingRequestDoneSlot& slot) override;
    void ParkClick() override;
    bool GetParkState() override;
    void RequeueClick() override;
    bool CanRequeue() override;
    bool GetCampOnInfo(CampOnInfo& out) override;
    bool SendDtmf(int tone) override;
    bool StopSendAndPlayout() override;
    bool RestoreSendAndPlayout() override;
    void PlayAlertSoundInCall(const std::wstring& path) override;

    // ICallDiversions: those of the channel that carries the call now.
    const std::vector<DiversionInfo>& GetDiversions() const override;

    // ILocalCallChannelEventEmitter
    void EmitRecordingRequestDone(bool start, bool succeeded, int code) override;
    void EmitStateChanged() override;
    void EmitLevelsChanged(int input, int output, int quality) override;
    void EmitDurationChanged(const boost::posix_time::time_duration& duration) override;
    void EmitTransferCompleted(long code, const std::wstring& destination) override;
    void EmitSilentMicrophone(bool silent) override;
    void EmitHoldReminder() override;
    void EmitCallFailure(const std::wstring& text) override;
    void EmitHoldSucceeded() override;
    void EmitHoldFailed() override;
    void EmitUnholdSucceeded() override;
    void EmitUnholdFailed() override;
    void EmitTransferSucceeded() override;
    void EmitTransferFailed() override;
    void EmitTerminated(sip::TerminatedReason reason, int code) override;
    void EmitStopped() override;
    void EmitAnswerRequested() override;

protected:
    LocalCallChannelProxy(IUserAccount& account, bool inbound);

private:
    // Hands the operation to the current state and returns it with the state's results.
    EvCallChannelAction Post(EvCallChannelAction action);
    void Post(CallChannelActionCode code);

    IUserAccount& account_;
    const bool inbound_;
    std::unique_ptr<LocalCallChannelProxyFsm> fsm_;

    // Made when first connected: a call that only rings is heard on few of them.
    orlisk::LazySignal<void(const ChannelPtr&, bool, bool, int)> recordingDone_;
    orlisk::LazySignal<void(const ChannelPtr&)> stateChanged_, holdReminder_, answerRequested_;
    orlisk::LazySignal<void(const ChannelPtr&, int, int, int)> levels_;
    orlisk::LazySignal<void(const ChannelPtr&, const boost::posix_time::time_duration&)> duration_;
    orlisk::LazySignal<void(const ChannelPtr&, long, const std::wstring&)> transferCompleted_;
    orlisk::LazySignal<void(const ChannelPtr&, bool)> silentMicrophone_;
    orlisk::LazySignal<void(const ChannelPtr&, const std::wstring&)> callFailure_;
    orlisk::LazySignal<void(ICallControl&)> holdSucceeded_, holdFailed_, unholdSucceeded_,
        unholdFailed_, transferSucceeded_, transferFailed_;
    orlisk::LazySignal<void(ICallControl&, sip::TerminatedReason, int)> terminated_;
    orlisk::LazySignal<void()> stopped_;
};

}  // namespace mdl
