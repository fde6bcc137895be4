#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/ihttpcallchannel.h"
#include "engine/remotecalls/operationresult.h"
#include "engine/remotecalls/requeststatus.h"

namespace mdl {

class AsyncExec;
class Contact;
class IAppStateManager;
class IHttpManager;
class IUserTicketManager;

namespace callcontrol {
class CallControlManager;
}

// A call of the user on another device, controlled through the server's call-control API: make
// call, hang up, park, resume park, transfer and move go out through the channel's own
// call-control client; the bound remote call's dialog drives its state. A placed call ends as
// refused when the server refuses it or names no call id for it. A hang-up the server refuses,
// or that gets no answer in time, leaves the call as it was and reports why, so the user can try
// again. GUI thread; always held by shared pointer.
class HttpCallChannel final : public IHttpCallChannel {
public:
    // What the channel reaches of the account; all outlive the channel.
    struct Services {
        IUserAccount* account = nullptr;
        IUserTicketManager* tickets = nullptr;
        std::weak_ptr<IHttpManager> http;
        // May be null: the user transfer then registers nowhere.
        IAppStateManager* appState = nullptr;
    };

    // How long a hang-up waits for the server before the call is offered again.
    static constexpr int kHangupAnswerMs = 15000;
    static constexpr int kRemovalDelayMs = 400;
    // The API ticket area of the call-control requests.
    static constexpr int kTicketArea = 9;

    // `contact` may be null: the target address then gives the far party.
    static std::shared_ptr<HttpCallChannel> Create(const Services& services,
                                                   const std::wstring& target,
                                                   const Contact* contact,
                                                   const std::wstring& deviceType,
                                                   const std::wstring& answerPlaceType,
                                                   const std::wstring& ctiCallId);
    // The channel of a call the server reported: device type "soft", no answer-place type, and
    // the call's initial CTI call id. Not bound yet.
    static std::shared_ptr<HttpCallChannel> CreateForRemoteCall(
        const Services& services, const std::wstring& target, const Contact& contact,
        const std::shared_ptr<IRemoteCallChannel>& remoteCall);

    HttpCallChannel(const Services& services, const std::wstring& target, const Contact* contact,
                    const std::wstring& deviceType, const std::wstring& answerPlaceType,
                    const std::wstring& ctiCallId);
    ~HttpCallChannel() override;
    HttpCallChannel(const HttpCallChannel&) = delete;
    HttpCallChannel& operator=(const HttpCallChannel&) = delete;

    // Binds the call's dialogs to the channel, once; a second binding is refused.
    void SetRemoteCallChannel(const std::shared_ptr<IRemoteCallChannel>& remoteCall);
    CallState GetCallState() const { return state_; }
    // A call placed here whose dialog cannot be told yet: the server has not named its call id,
    // nor refused it.
    bool AwaitsCallId() const {
        return initiatedHere_ && ctiCallId_.empty() && !remoteCall_ && state_ != kMakeCallRefused;
    }
    // Raised when the server names the call's id (the answer to placing or resuming it).
    Connection ConnectCallIdNamed(std::function<void()> slot);
    // The initial CTI call id a remote call carries in its local target; empty when none.
    static std::wstring GetInitialCallId(const IRemoteCallChannel& remoteCall);
    static sip::TerminatedReason ToTerminatedReason(int event);
    // The device type an answer-place type selects; empty when it selects none.
    static std::wstring DeviceTypeOfAnswerPlace(const std::wstring& answerPlaceType);

    // IHttpCallChannel
    int ResumePark(const RegisteredDevice& device) override;
    int Move(const RegisteredDevice& device) override;
    void PickUp() override;
    bool IsInitiatedHere() override { return initiatedHere_; }
    std::wstring GetCtiCallId() override { return ctiCallId_; }
    std::shared_ptr<IRemoteCallChannel> GetRemoteCallChannel() override { return remoteCall_; }
    Connection ConnectCallState(const CallStateSlot& slot) override;
    std::wstring GetAnswerPlaceType() override { return answerPlaceType_; }
    std::shared_ptr<callcontrol::ICallControlManager> GetCallControlManager() override;
    std::wstring GetSelectedDeviceType() override;
    std::wstring GetDestination() override;

    // ICallControl
    void InitOutgoing() override;
    void AnswerClick() override {}
    OperationResult Hold() override { return NotAllowed; }
    int GetHoldState() override { return NotAllowed; }
    OperationResult TransferToChannel(const std::shared_ptr<ICallControl>&) override {
        return NotAllowed;
    }
    bool IsCampOnCall() override { return false; }
    OperationResult Unhold() override { return NotAllowed; }
    void HangupClick() override;
    bool IsHeldLocally() override { return false; }
    bool IsIncomingUnanswered() override { return false; }
    bool IsTerminated() override { return state_ == kTerminated; }
    Connection ConnectHoldSucceeded(const Slot& slot) override;
    Connection ConnectHoldFailed(const Slot& slot) override;
    Connection ConnectUnholdSucceeded(const Slot& slot) override;
    Connection ConnectUnholdFailed(const Slot& slot) override;
    Connection ConnectTransferSucceeded(const Slot& slot) override;
    Connection ConnectTransferFailed(const Slot& slot) override;
    Connection ConnectTerminated(const TerminatedSlot& slot) override;
    OperationResult TransferTo(const RemoteId& target, bool diversionBypass, bool toVoicemail,
                               bool waitForNotify) override;
    OperationResult TransferToNameAddr(const RemoteId&) override { return NotAllowed; }

    // IStoppable
    void Stop() override;
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

    // ILocalCallChannel
    std::wstring GetStateText() override;
    bool IsIncoming() override { return incoming_; }
    std::wstring GetName() override { return id_; }
    bool GetFailureInfo(CallFailureInfo& out) override;
    int GetTerminatedReason() override { return static_cast<int>(terminatedReason_); }
    int GetCancelCause() override { return 0; }
    sip::NameAddr GetRemoteNameAddr() override;
    std::shared_ptr<IContact> GetRemoteContact() override { return remoteContact_; }
    void Answer() override {}
    Connection ConnectAnswerRequested(const ChannelSlot& slot) override;
    void Hangup() override { HangupClick(); }
    void HoldClick() override {}
    void ResumeClick() override {}
    void TransferClick() override;
    void TransferCancelClick() override;
    void SilenceRingerClick() override {}
    void UnsilenceRingerClick() override {}
    void HeadsetAcceptCall() override {}
    void HeadsetTerminateCall() override {}
    void HeadsetHoldCall() override {}
    void HeadsetResumeCall() override {}
    bool IsIdle() override { return state_ == kIdle; }
    bool CanAnswer() override { return false; }
    bool CanHangup() override { return !hangupPending_; }
    bool CanHold() override { return false; }
    bool CanResume() override { return false; }
    bool IsTransferring() override { return userTransfer_; }
    bool CanTransfer() override { return CanTransferOrPark(); }
    bool CanCompleteTransfer() override { return false; }
    bool CanSilenceRinger() override { return false; }
    bool IsPresent() override { return false; }
    bool HasTransferFailed() override { return false; }
    bool HasIncomingRefer() override { return false; }
    State GetState() override;
    std::shared_ptr<Session> GetSession() override { return nullptr; }
    bool GetAcdSupport(sip::NameAddr&) override { return false; }
    void SetMicrophoneMute(bool) override {}
    bool IsMicrophoneMuted() override { return false; }
    boost::posix_time::ptime GetStartTime() override { return startTime_; }
    boost::posix_time::time_duration GetDuration() override;
    VoiceChannel* GetVoiceChannel() override { return nullptr; }
    std::wstring GetSubject() override { return {}; }
    std::wstring GetCallInformation() override { return {}; }
    std::wstring GetCallId() override;
    bool OwnsCallId(const std::wstring& callId) override { return callId == GetCallId(); }
    bool IsConferenceCall() override;
    Connection ConnectStateChanged(const ChannelSlot& slot) override;
    Connection ConnectLevelsChanged(const LevelsSlot& slot) override;
    Connection ConnectDurationChanged(const DurationSlot& slot) override;
    Connection ConnectTransferCompleted(const TransferCompletedSlot& slot) override;
    Connection ConnectSilentMicrophone(const FlagSlot& slot) override;
    Connection ConnectHoldReminder(const ChannelSlot& slot) override;
    Connection ConnectCallFailure(const TextSlot& slot) override;
    void FireCallFailure(const std::wstring& text) override;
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
    void ScheduleDelayedRemoval(int delayMs) override;
    void SetStatus(const State&) override {}
    IUserAccount& GetUserAccount() override { return *services_.account; }
    void StartDurationTimer() override;
    void StopDurationTimer() override;
    int GetRecordingState() override { return 0; }
    int GetRecordingAvailability() override { return 2; }
    bool IsRecording() override { return false; }
    void SetRecording(bool) override {}
    Connection ConnectRecordingRequestDone(const RecordingRequestDoneSlot& slot) override;
    void ParkClick() override;
    bool GetParkState() override { return CanTransferOrPark(); }
    void RequeueClick() override {}
    bool CanRequeue() override { return false; }
    bool GetCampOnInfo(CampOnInfo&) override { return false; }
    bool SendDtmf(int) override { return true; }
    bool StopSendAndPlayout() override { return false; }
    bool RestoreSendAndPlayout() override { return false; }
    void PlayAlertSoundInCall(const std::wstring&) override {}

private:
    // The four arguments every call-control request names, read afresh each time.
    struct RequestArguments {
        std::wstring base;
        std::wstring domain;
        std::wstring userId;
        std::wstring ticket;
    };

    RequestArguments ReadArguments() const;
    bool IsUser(const RemoteId& party) const;
    bool IsIncomingDialog() const;
    bool CanTransferOrPark() const;
    void OnCallControlMakeCallStatusChanged(callcontrol::RequestStatus status,
                                            const callcontrol::OperationResult& result);
    void OnCallControlHangupStatusChanged(callcontrol::RequestStatus status,
                                          const callcontrol::OperationResult& result);
    void OnCallDetailsUpdated(const std::wstring& ctiCallId);
    void RefuseMakeCall(const std::wstring& why);
    // The hang-up under way is given up: the call shows as it was, with `why`.
    void AbandonHangup(const std::wstring& why);
    void OnDialogUpdated();
    void OnRemoteCallTerminated(const std::shared_ptr<IRemoteCallChannel>& remoteCall);
    void OnDurationTimer();
    static void OnAsyncDelayedRemovalTimer(const std::shared_ptr<HttpCallChannel>& self);
    void SelectDeviceOfAnswerPlace(const std::wstring& answerPlaceType);
    // Raises under a guard: an observer's exception is logged and the caller goes on.
    template <class Raise>
    void Guarded(Raise&& raise);
    void RaiseStateChanged();
    void RaiseTerminated(sip::TerminatedReason reason, int code);

    Services services_;
    std::wstring target_;
    std::shared_ptr<IContact> remoteContact_;
    std::wstring answerPlaceType_;
    CallState state_ = kIdle;
    std::wstring id_;
    std::unique_ptr<AsyncExec> durationTimer_;
    boost::posix_time::ptime startTime_;
    bool incoming_ = false;
    bool initiatedHere_ = false;
    bool userTransfer_ = false;
    bool hangupPending_ = false;
    std::shared_ptr<callcontrol::CallControlManager> manager_;
    std::wstring ctiCallId_;
    int terminationCode_ = 0;
    sip::TerminatedReason terminatedReason_ = sip::TerminatedReason::Error;
    boost::signals2::scoped_connection remoteUpdated_;
    boost::signals2::scoped_connection remoteTerminated_;
    std::shared_ptr<IRemoteCallChannel> remoteCall_;
    boost::signals2::scoped_connection makeCallStatus_;
    boost::signals2::scoped_connection hangupStatus_;
    boost::signals2::scoped_connection callDetails_;
    std::unique_ptr<AsyncExec> hangupTimeout_;
    std::vector<std::unique_ptr<AsyncExec>> removals_;

    boost::signals2::signal<void(CallState)> callState_;
    boost::signals2::signal<void(const ChannelPtr&)> stateChanged_;
    boost::signals2::signal<void(ICallControl&, sip::TerminatedReason, int)> terminated_;
    boost::signals2::signal<void(const ChannelPtr&, const boost::posix_time::time_duration&)>
        duration_;
    boost::signals2::signal<void()> stopped_;
    boost::signals2::signal<void()> callIdNamed_;
    boost::signals2::signal<void(const ChannelPtr&, const std::wstring&)> callFailure_;
    // Never raised: the call has no SIP session, media or recording here.
    boost::signals2::signal<void(ICallControl&)> holdSucceeded_, holdFailed_, unholdSucceeded_,
        unholdFailed_, transferSucceeded_, transferFailed_;
    boost::signals2::signal<void(const ChannelPtr&)> answerRequested_, holdReminder_;
    boost::signals2::signal<void(const ChannelPtr&, int, int, int)> levels_;
    boost::signals2::signal<void(const ChannelPtr&, long, const std::wstring&)> transferCompleted_;
    boost::signals2::signal<void(const ChannelPtr&, bool)> silentMicrophone_;
    boost::signals2::signal<void(const ChannelPtr&, bool, bool, int)> recordingDone_;
};

}  // namespace mdl
