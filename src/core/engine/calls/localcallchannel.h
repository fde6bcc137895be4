#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include "engine/calls/diversioninfo.h"
#include "engine/calls/icalldiversions.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/irecordablecall.h"
#include "engine/core/remoteid.h"
#include "orliskutils/threadchecker.h"
#include "sipstack/dum/handle.h"
#include "sipstack/dum/invitesessiontypes.h"
#include "sipstack/message/nameaddr.h"

namespace boost::statechart {
class event_base;
}
namespace sip {
class NameAddr;
class SdpContents;
class SipMessage;
}  // namespace sip

namespace mdl {

class AdHocConfEvent;
class AdHocConfSubscription;
class AsyncExec;
class DefaultReferredSessionHandler;
class DefaultSessionHandler;
class IAlertHandler;
class DefaultReferredSessionHandler;
class IAppStateManager;
class IContact;
class InfoTransactionHandle;
class ILocalCallManager;
class ISdpChannel;
class LocalCallChannelFsm;
class MusicOnHoldLeg;
class SessionConnections;

// One SIP call whose media runs on this computer. Owns its call state machine, its SDP channel
// (the SIP session and the voice channel), its timers and the data kept from SIP messages;
// observers follow it through its signals. Always owned by a shared pointer (created by the
// local call manager). GUI thread only; everything, SIP callbacks and timers included, arrives
// there. Observers may call back into the channel from inside its signals: a request that
// reaches the state machine while it processes an event is queued and processed right after.
class LocalCallChannel : public ILocalCallChannel, public IRecordableCall, public ICallDiversions {
public:
    // An outgoing call; InitOutgoing sends its INVITE.
    LocalCallChannel(std::wstring name, IUserAccount& account,
                     std::shared_ptr<IAlertHandler> alertHandler, std::unique_ptr<ISdpChannel> sdp,
                     bool conferenceCall);
    // An incoming call whose SDP channel holds the session of the INVITE; a negative
    // `autoAnswerDelayMs` means no automatic answer.
    LocalCallChannel(std::wstring name, IUserAccount& account,
                     std::shared_ptr<IAlertHandler> alertHandler, std::unique_ptr<ISdpChannel> sdp,
                     std::wstring subject, int autoAnswerDelayMs);
    ~LocalCallChannel() override;
    LocalCallChannel(const LocalCallChannel&) = delete;
    LocalCallChannel& operator=(const LocalCallChannel&) = delete;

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

    // IStoppable: a stop is a hang-up; a channel cannot be dropped without one.
    void Stop() override;
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

    // ILocalCallChannel
    std::wstring GetStateText() override;
    bool IsIncoming() override { return incoming_; }
    std::wstring GetName() override { return name_; }
    bool GetFailureInfo(CallFailureInfo& out) override;
    int GetTerminatedReason() override { return terminatedReason_; }
    int GetCancelCause() override { return cancelCause_; }
    sip::NameAddr GetRemoteNameAddr() override;
    std::shared_ptr<IContact> GetRemoteContact() override { return remoteContact_; }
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
    bool HasTransferFailed() override { return transferFailed_; }
    bool HasIncomingRefer() override;
    State GetState() override { return state_; }
    std::shared_ptr<Session> GetSession() override;
    bool GetAcdSupport(sip::NameAddr& out) override;
    void SetMicrophoneMute(bool mute) override;
    bool IsMicrophoneMuted() override;
    boost::posix_time::ptime GetStartTime() override { return startTime_; }
    boost::posix_time::time_duration GetDuration() override;
    VoiceChannel* GetVoiceChannel() override;
    std::wstring GetSubject() override;
    // The subject its INVITE or the dialog it replaces gave: the one text a caller sends about a
    // call.
    std::wstring GetCallInformation() override { return GetSubject(); }
    std::wstring GetCallId() override;
    bool OwnsCallId(const std::wstring& callId) override;
    bool IsConferenceCall() override { return conferenceCall_; }
    Connection ConnectStateChanged(const ChannelSlot& slot) override;
    Connection ConnectLevelsChanged(const LevelsSlot& slot) override;
    Connection ConnectDurationChanged(const DurationSlot& slot) override;
    Connection ConnectTransferCompleted(const TransferCompletedSlot& slot) override;
    Connection ConnectSilentMicrophone(const FlagSlot& slot) override;
    Connection ConnectHoldReminder(const ChannelSlot& slot) override;
    Connection ConnectCallFailure(const TextSlot& slot) override;
    void FireCallFailure(const std::wstring& text) override;

    // Per-state work of the call state machine.
    void DoCallingEntry() override;
    void DoFailedEntry() override;
    void DoFailedExit() override;
    void DoInitialEntry() override {}
    void DoDisconnectingOutgoingEntry() override;
    void DoDisconnectingIncomingEntry() override;
    void DoRejectingEntry() override;
    void DoTransferringEntry() override;
    void DoTransferringExit() override;
    void DoBlindTransferringEntry() override;
    void DoBlindTransferringExit() override {}
    void DoHoldingOtherEntry() override;
    void DoHoldingOtherExit() override {}
    void DoAttendedTransferringReplacesEntry() override;
    void DoAttendedTransferringReplacesExit() override {}
    void DoUserInitiatedTransferEntry() override;
    void DoInitOutgoing() override;
    void ScheduleDelayedRemoval(int delayMs) override;
    void SetStatus(const State& state) override;
    IUserAccount& GetUserAccount() override { return account_; }
    void StartDurationTimer() override;
    void StopDurationTimer() override;

    // The attended transfer's other call: fires the transfer-succeeded or -failed signal.
    void NotifyTransferResult(bool succeeded);
    // Reports the transfer's latest outcome (the REFER's refusal or the last NOTIFY) with the
    // party the call goes to through the transfer-completed signal.
    void FireTransferCompleted();
    // The INVITE's "Orlisk-ACD-Support" address, attached by the manager to an incoming call.
    void SetAcdSupport(const sip::NameAddr& address);
    // The music-on-hold server provisioned for the account; none when not provisioned.
    const std::optional<sip::NameAddr>& GetMusicOnHoldAddress() const;
    // The diversions the incoming INVITE named, in header order.
    void SetDiversions(std::vector<DiversionInfo> diversions) {
        diversions_ = std::move(diversions);
    }
    const std::vector<DiversionInfo>& GetDiversions() const override { return diversions_; }

    // Reports of the call's SIP session, each handed to the state machine as its event.
    void OnProvisional(const sip::SipMessage& response);
    void OnEarlyMedia(sip::ClientInviteSessionHandle session, const sip::SipMessage& response,
                      const sip::SdpContents& sdp);
    void OnAnswer(sip::InviteSessionHandle session, const sip::SipMessage& message,
                  const sip::SdpContents& sdp);
    void OnRemoteSdpChanged(sip::InviteSessionHandle session, const sip::SipMessage& message,
                            const sip::SdpContents& sdp);
    void OnOutgoingConnected(const sip::SipMessage& response);
    void OnIncomingConnected();
    void OnTerminated(sip::TerminatedReason reason, const sip::SipMessage* related);
    void OnFailure(const sip::SipMessage& response);
    void OnOffer(const sip::SipMessage& message, const sip::SdpContents& sdp);
    void OnOfferRequired(const sip::SipMessage& message);
    void OnOfferRejected(const sip::SipMessage* response);
    void OnReferAccepted();
    void OnReferRejected(const sip::SipMessage& response);
    // A REFER from the far end in this dialog (RFC 3515), kept with its subscription.
    void OnRefer(sip::ServerSubscriptionHandle subscription, const sip::SipMessage& refer);
    // Another INVITE replaces (Replaces) or joins (Join) this call's dialog (RFC 3891, 3911).
    void OnReplaced(std::shared_ptr<Session> replacement, const sip::SipMessage& invite, bool join);
    // A NOTIFY of the subscription of the REFER this call sent; null when it ended without one.
    void OnReferNotify(const sip::SipMessage* notify, bool terminated);
    // The outcome of the local call manager's hold of the other calls.
    void OnHoldOthersResult(bool succeeded);
    // Reports of the music-on-hold leg.
    void OnMohOffer(const sip::SdpContents& offer);
    void OnMohAnswer(const sip::SdpContents& answer);
    void OnMohOfferRequired();
    void OnMohOfferRejected(const sip::SipMessage* response);
    void OnMohTerminated();

    // Hold, resume and music on hold, as the hold states use them.
    // The local call manager that lists the call, set by it when it adds the call; without
    // one there are no other calls to hold and no music on hold.
    void SetLocalCallManager(ILocalCallManager* manager) { manager_ = manager; }
    ILocalCallManager* GetLocalCallManager() const { return manager_; }
    // The calls of the manager that are not held by this side; 0 without a manager.
    unsigned int GetNonHoldedCallsCount();
    // Asks the manager to hold every other call; the outcome comes back as EvHoldOtherSuccess
    // or EvHoldOtherFailed.
    void HoldOtherCalls();
    // Opens a new music-on-hold leg in place of any earlier one and saves the call's local SDP
    // for the resume; false, and nothing done, when the call has no manager to make sessions.
    bool CreateMusicOnHoldLeg();
    MusicOnHoldLeg* GetMusicOnHoldLeg() const { return musicOnHoldLeg_.get(); }
    // Ends the leg's dialog; with `dropSavedSdp`, the local SDP saved with it goes too.
    void DestroyMusicOnHoldLeg(bool dropSavedSdp = false);
    // The local SDP saved when the leg was made; the channel keeps none afterwards.
    std::unique_ptr<sip::SdpContents> TakeSavedLocalSdp();
    bool IsTransferInProgress() const { return transferInProgress_; }
    void FireHoldSucceeded();
    void FireHoldFailed();
    void FireUnholdSucceeded();
    void FireUnholdFailed();
    void FireHoldReminder();
    // Levels 0, 0, 0: nothing is heard or sent any more.
    void FireLevelsCleared();
    // Refuses the INVITE that would replace or join this call's dialog, and forgets it.
    void RejectReplacement(int statusCode);
    // Refuses the REFER received in this call's dialog, and forgets it.
    void RejectIncomingRefer(int statusCode);

    // What the set-up states ask of the call's surroundings.
    // The ring of an incoming call: the in-call ring (or none, as the user chose) while another
    // call is up.
    void PlayRingSound();
    // Milliseconds after which the ringing call answers itself; negative for never.
    int GetAutoAnswerDelay() const { return autoAnswerDelayMs_; }
    // Forgets the INVITE that replaced this call's dialog; false when there was none.
    bool ConsumeReplacement();
    // Moves the call to the session of the INVITE that replaced or joined its dialog (RFC 3891,
    // RFC 3911): a joined dialog stays open with inactive media, a replaced one is ended.
    void TakeReplacingSession();
    // The call was placed on a REFER of the far end (RFC 3515), whose dialog is kept until the
    // referrer, told of the answer, ends it (RFC 5589 6.1).
    bool HasReferringSession() const { return referredSessionHandler_ != nullptr; }
    // The call placed on the REFER failed: the call goes back to the referring dialog.
    void ReturnToReferringSession();

    // What the call state machine uses of its channel.
    ISdpChannel* GetSdpChannel() { return sdp_.get(); }
    IAlertHandler& GetAlertHandler() { return *alertHandler_; }
    // The call has been Connected (5) at some point.
    bool WasConnected() const { return connectedOnce_; }
    // The far end's BYE or CANCEL that ended the session; null when it ended otherwise.
    const sip::SipMessage* GetTerminatingRequest() const { return terminatingRequest_.get(); }
    // Keeps the other call of an attended transfer and hands EvOtherTerminated when it ends.
    void WatchTransferTarget(const std::shared_ptr<ICallControl>& other);
    bool HasTransferTarget() const { return transferTarget_ != nullptr; }
    bool IsTransferTargetHeldLocally() const {
        return transferTarget_ && transferTarget_->IsHeldLocally();
    }
    void MarkUserStartedTransfer();
    void ClearTransferInProgress() { transferInProgress_ = false; }
    bool IsUserStartedTransfer() const { return userStartedTransfer_; }
    bool WaitsForTransferNotify() const { return waitForNotify_; }

    // Transfers (REFER, RFC 3515).
    OperationResult TransferTo(const RemoteId& target, bool diversionBypass, bool toVoicemail,
                               bool waitForNotify) override;
    OperationResult TransferToNameAddr(const RemoteId& target) override;
    // The common step of the blind transfers: NotAllowed (2) without an SDP channel, else the
    // current state's transfer result, the request handed over when that allows it.
    int TransferToNameAddrWithOptions(const RemoteId& target, bool holdFirst,
                                      bool waitForNotify) override;
    // Keeps the status line of a NOTIFY's message/sipfrag body (RFC 3420) as the NOTIFY fragment
    // and returns its code; 0 when the NOTIFY (or none) carries no fragment.
    int SetBlindTransferStatusResponse(const sip::SipMessage* notify);
    // The blind-transfer target the transfer states work on, with its two flags.
    void SetBlindTransferTarget(const RemoteId& target, bool holdFirst, bool waitForNotify);
    void ClearBlindTransferTarget();
    bool HasBlindTransferTarget() const { return blindTransferTarget_.has_value(); }
    bool HoldsFirstForTransfer() const { return holdFirst_; }
    // Follows the far end's kept REFER: accepts it and places the call to its Refer-To target
    // in this channel, keeping the old dialog until the new call is settled. False when no
    // INVITE could go out: the referrer is told and the call stays as it was.
    bool HandleRefer();
    // Makes the remote contact the current SDP channel's far end.
    void FollowRemoteContact();
    // The dialog left for a REFER's target, kept while the new call is set up; null otherwise.
    DefaultReferredSessionHandler* GetReferredSessionHandler() const {
        return referredSessionHandler_.get();
    }
    // Who asked for the call that followed a REFER: the REFER's Referred-By, else the party of
    // the dialog that carried it; none for other calls.
    const std::optional<RemoteId>& GetReferredBy() const { return referredBy_; }
    // The remote party is a conference ("conf-id" or "ad-hoc-conf-id" in its URI).
    bool IsRemoteConference();
    // Tells the account that the call waits for a transfer target, or that it no longer does.
    void SetAppStateManager(IAppStateManager* manager) { appStateManager_ = manager; }
    void RegisterTransferCall();
    // The call was held with music on hold and keeps its local SDP from before.
    bool HasSavedLocalSdp() const { return savedLocalSdp_ != nullptr; }

    // In-call services.
    int GetRecordingState() override { return recordingState_; }
    int GetRecordingAvailability() override;
    bool IsRecording() override { return recordingState_ != 0; }
    void SetRecording(bool on) override;
    Connection ConnectRecordingRequestDone(const RecordingRequestDoneSlot& slot) override;
    // The outcome of the recording INFO: the transaction's state (2 success, 3 failure), whether
    // it asked to start, and -1 or the failure's status code.
    void OnRecordRequestDone(int requestState, bool start, int code);
    void ParkClick() override;
    bool GetParkState() override;
    void RequeueClick() override;
    bool CanRequeue() override;
    bool GetCampOnInfo(CampOnInfo& out) override;
    bool SendDtmf(int tone) override;
    bool StopSendAndPlayout() override;
    bool RestoreSendAndPlayout() override;
    void PlayAlertSoundInCall(const std::wstring& path) override;
    void SetAlertHandler(std::shared_ptr<IAlertHandler> handler) override;
    // A new conference-info document (RFC 4575) of the call's conference.
    void OnConfUpdated(const AdHocConfSubscription& subscription, const AdHocConfEvent& event);
    bool HasConferenceEvent() const { return lastConferenceEvent_ != nullptr; }
    bool IsConferenceFocus() const;
    sip::Uri GetConferenceUri() const;
    // A copy of the last conference-info document, or an empty one; the caller owns it.
    std::unique_ptr<AdHocConfEvent> GetConferenceEvent() const override;
    // The subscription to the conference of a call to a focus; null for other calls.
    const AdHocConfSubscription* GetConferenceSubscription() const {
        return conferenceSubscription_.get();
    }

protected:
    // The state stored and the state-changed signal fired, without the rest of a status report.
    void StoreStateAndSignal(const State& state);
    // Turns down an incoming call that must not go on, before anything of it is answered: its
    // INVITE gets `code` and the call removes itself.
    void RefuseIncoming(int code);

private:
    struct Signals;

    void Init();
    // Follows the session of the SDP channel from now on, in place of any earlier one.
    void ConnectSession();
    // Hands `event` to the state machine, or queues it while the machine processes another.
    void Handle(const boost::statechart::event_base& event);
    // Handle for a request of the user (or of whoever acts for them): its failure is logged and
    // shows in the call's state, never as an exception at the caller. False when it failed.
    bool HandleRequest(const boost::statechart::event_base& event);
    OperationResult HandOverIfAllowed(int result, const boost::statechart::event_base& event);
    void EndAfterBrokenMachine();
    void FireAnswerRequested();
    void AddTimer(std::function<void()> callback, int intervalMs);
    // Runs `callback` once this turn's work is over; cancelled with the channel, as its timers.
    void AddNextTurn(std::function<void()> callback);
    void OnDurationTimer();
    void OnAsyncDelayedRemovalTimer();
    // A call connected to a conference focus (RFC 4579 5, "isfocus") subscribes to the
    // conference's state (RFC 4575), once.
    void FollowConferenceFocus(State state);
    std::shared_ptr<ILocalCallChannel> Self();

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    std::unique_ptr<Signals> signals_;
    std::wstring name_;
    IUserAccount& account_;
    State state_ = kIdle;
    std::shared_ptr<IAlertHandler> alertHandler_;
    bool transferFailed_ = false;
    bool connectedOnce_ = false;
    bool transferInProgress_ = false;
    bool userStartedTransfer_ = false;
    bool waitForNotify_ = true;
    bool incoming_;
    bool conferenceCall_;
    std::shared_ptr<ICallControl> transferTarget_;
    Connection transferTargetTerminated_;
    std::vector<Connection> stateConnections_;
    boost::posix_time::ptime startTime_;
    boost::posix_time::time_duration duration_;
    int tickCount_ = 0;
    int peakMicrophoneLevel_ = 0;
    std::unique_ptr<sip::SipMessage> finalFailure_;
    // Why the engine itself ended the call, when no response did.
    std::wstring ownFailure_;
    std::unique_ptr<sip::SipMessage> referFailure_;
    std::unique_ptr<sip::SipMessage> terminatingRequest_;
    std::unique_ptr<sip::SipMessage> notifyFragment_;
    std::unique_ptr<sip::SipMessage> receivedRefer_;
    sip::ServerSubscriptionHandle referSubscription_;
    // The session of an INVITE that replaces or joins this call, its caller and the join flag.
    struct Replacement {
        std::shared_ptr<Session> session;
        sip::NameAddr caller;
        bool join = false;
    };
    std::optional<Replacement> replacement_;
    int terminatedReason_ = 0;
    int cancelCause_ = 0;
    std::optional<int> finalCode_;
    std::optional<sip::NameAddr> musicOnHoldAddress_;
    ILocalCallManager* manager_ = nullptr;
    boost::signals2::scoped_connection holdResult_;
    std::unique_ptr<sip::SdpContents> savedLocalSdp_;
    // Before the state machine: its exit work may still end the leg.
    std::unique_ptr<MusicOnHoldLeg> musicOnHoldLeg_;
    std::optional<sip::NameAddr> acdSupport_;
    std::vector<DiversionInfo> diversions_;
    std::wstring subject_;
    int autoAnswerDelayMs_;
    // Requests that arrived while the machine was processing an event, in arrival order.
    std::deque<boost::intrusive_ptr<const boost::statechart::event_base>> pending_;
    bool processing_ = false;
    bool removed_ = false;
    std::unique_ptr<ISdpChannel> sdp_;
    // The contact of sdp_'s far end; follows sdp_ when a REFER or a replacing INVITE changes it.
    std::shared_ptr<IContact> remoteContact_;
    // The dialogs the call has left but keeps open: one joined by another INVITE, and the one
    // whose REFER the call follows.
    std::unique_ptr<DefaultSessionHandler> defaultHandler_;
    std::unique_ptr<SessionConnections> sessionConnections_;
    std::unique_ptr<LocalCallChannelFsm> fsm_;
    // Transfers and in-call services.
    std::optional<RemoteId> blindTransferTarget_;
    // The party the call goes to, named as the user knows it: the blind target, or the party of
    // the other call of an attended transfer.
    std::wstring transferTargetName_;
    bool holdFirst_ = true;
    IAppStateManager* appStateManager_ = nullptr;
    int recordingState_ = 0;
    std::shared_ptr<InfoTransactionHandle> pendingRecording_;
    Connection pendingRecordingDone_;
    std::unique_ptr<AdHocConfEvent> lastConferenceEvent_;
    std::shared_ptr<AdHocConfSubscription> conferenceSubscription_;
    boost::signals2::scoped_connection conferenceUpdated_;
    std::optional<RemoteId> referredBy_;
    std::unique_ptr<DefaultReferredSessionHandler> referredSessionHandler_;
    boost::signals2::scoped_connection referredSessionEnded_;

    // Declared last: destroyed first, so no timer fires into a half-destroyed channel.
    std::unique_ptr<AsyncExec> durationTimer_;
    std::vector<std::unique_ptr<AsyncExec>> timers_;
};

}  // namespace mdl
