#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "engine/core/icallcontrol.h"
#include "engine/core/istoppable.h"

namespace sip {
class NameAddr;
}

namespace mdl {

class IContact;
class IUserAccount;
class Session;
class VoiceChannel;
struct CallFailureInfo;
struct CampOnInfo;

// One call whose media runs on this computer, as the user interface, the headset integration,
// the local RPC server, the recording proxy and the call state machine see it. Shared-owned:
// every signal that carries the call passes a shared pointer obtained from the call itself.
// Used and signalled on the GUI thread; observers may call back into the call from inside its
// signals.
class ILocalCallChannel : public ICallControl,
                          public IStoppable,
                          public std::enable_shared_from_this<ILocalCallChannel> {
public:
    // The reported state of the call; other subsystems exchange the numeric values.
    enum State {
        kConnecting = 0,
        kAlerting = 1,
        kEarlyMedia = 2,
        kRinging = 3,
        kFailed = 4,
        kConnected = 5,
        kOnHold = 6,
        kHolding = 7,
        kResuming = 8,
        kIdle = 9,
        kDisconnecting = 10,
        kDisconnected = 11,
        kDeclining = 12,
        kRemoteHold = 13,
        kTransferring = 14,
        kBlindTransferring = 15,
        kTerminated = 16
    };

    using Connection = ICallControl::Connection;
    using ChannelPtr = std::shared_ptr<ILocalCallChannel>;
    using ChannelSlot = std::function<void(const ChannelPtr&)>;
    // (call, input level, output level, perceived quality)
    using LevelsSlot = std::function<void(const ChannelPtr&, int, int, int)>;
    using DurationSlot =
        std::function<void(const ChannelPtr&, const boost::posix_time::time_duration&)>;
    // (call, status code of the transfer's outcome or 0, name of the remote party)
    using TransferCompletedSlot = std::function<void(const ChannelPtr&, long, const std::wstring&)>;
    using FlagSlot = std::function<void(const ChannelPtr&, bool)>;
    using TextSlot = std::function<void(const ChannelPtr&, const std::wstring&)>;
    // (call, the request was a start, it succeeded, -1 on success or the failure's status code)
    using RecordingRequestDoneSlot = std::function<void(const ChannelPtr&, bool, bool, int)>;

    // The current state's display text; "Unknown" while no state answers.
    virtual std::wstring GetStateText() = 0;
    virtual bool IsIncoming() = 0;
    // The name the local call manager keeps the call under.
    virtual std::wstring GetName() = 0;
    // False when the call kept no final failure response and was not ended for a failure of its
    // own (that one has code 0 and the text the call-failure signal gave).
    virtual bool GetFailureInfo(CallFailureInfo& out) = 0;
    // The SIP stack's TerminatedReason of the INVITE session as a number; 0 before the end.
    virtual int GetTerminatedReason() = 0;
    // The "cause" of the Reason header of the CANCEL that ended the call; 0 when none.
    virtual int GetCancelCause() = 0;
    virtual sip::NameAddr GetRemoteNameAddr() = 0;
    // The remote party; after a transfer the far end asked for (REFER), the party it referred
    // the call to, carrying the referrer.
    virtual std::shared_ptr<IContact> GetRemoteContact() = 0;

    // User and API requests; the current state decides what they do.
    virtual void Answer() = 0;
    virtual Connection ConnectAnswerRequested(const ChannelSlot& slot) = 0;
    virtual void Hangup() = 0;
    virtual void HoldClick() = 0;
    virtual void ResumeClick() = 0;
    virtual void TransferClick() = 0;
    virtual void TransferCancelClick() = 0;
    virtual void SilenceRingerClick() = 0;
    virtual void UnsilenceRingerClick() = 0;
    virtual void HeadsetAcceptCall() = 0;
    virtual void HeadsetTerminateCall() = 0;
    virtual void HeadsetHoldCall() = 0;
    virtual void HeadsetResumeCall() = 0;

    // Guards of the user-interface buttons: the current state's answers, asked at each call.
    virtual bool IsIdle() = 0;
    virtual bool CanAnswer() = 0;
    virtual bool CanHangup() = 0;
    virtual bool CanHold() = 0;
    virtual bool CanResume() = 0;
    virtual bool IsTransferring() = 0;
    virtual bool CanTransfer() = 0;
    virtual bool CanCompleteTransfer() = 0;
    virtual bool CanSilenceRinger() = 0;
    virtual bool IsPresent() = 0;
    // A blind transfer of this call ended with a final code of 400 or more.
    virtual bool HasTransferFailed() = 0;
    // A REFER from the far end is kept and its subscription still exists.
    virtual bool HasIncomingRefer() = 0;

    virtual State GetState() = 0;
    // Empty while the call has no SIP session.
    virtual std::shared_ptr<Session> GetSession() = 0;
    // The ACD-support address the manager attached to an incoming call; false when none.
    virtual bool GetAcdSupport(sip::NameAddr& out) = 0;
    virtual void SetMicrophoneMute(bool mute) = 0;
    virtual bool IsMicrophoneMuted() = 0;
    // When the duration timer started; not-a-date-time before.
    virtual boost::posix_time::ptime GetStartTime() = 0;
    virtual boost::posix_time::time_duration GetDuration() = 0;
    // Not owned by the caller; null when the call has none.
    virtual VoiceChannel* GetVoiceChannel() = 0;
    virtual std::wstring GetSubject() = 0;
    // What the call's origin said about it, for the user to read; empty when nothing.
    virtual std::wstring GetCallInformation() = 0;
    // The SIP Call-ID; empty while the call has no SIP session.
    virtual std::wstring GetCallId() = 0;
    // The Call-ID is this call's or one of its auxiliary SIP legs'.
    virtual bool OwnsCallId(const std::wstring& callId) = 0;
    virtual bool IsConferenceCall() = 0;

    virtual Connection ConnectStateChanged(const ChannelSlot& slot) = 0;
    virtual Connection ConnectLevelsChanged(const LevelsSlot& slot) = 0;
    virtual Connection ConnectDurationChanged(const DurationSlot& slot) = 0;
    virtual Connection ConnectTransferCompleted(const TransferCompletedSlot& slot) = 0;
    virtual Connection ConnectSilentMicrophone(const FlagSlot& slot) = 0;
    virtual Connection ConnectHoldReminder(const ChannelSlot& slot) = 0;
    virtual Connection ConnectCallFailure(const TextSlot& slot) = 0;
    // Tells the user why the call cannot go on, through the call-failure signal; the call keeps
    // the text as its failure.
    virtual void FireCallFailure(const std::wstring& text) = 0;

    // Per-state work that the call state machine calls on its own channel.
    virtual void DoCallingEntry() = 0;
    virtual void DoFailedEntry() = 0;
    virtual void DoFailedExit() = 0;
    virtual void DoInitialEntry() = 0;
    virtual void DoDisconnectingOutgoingEntry() = 0;
    virtual void DoDisconnectingIncomingEntry() = 0;
    virtual void DoRejectingEntry() = 0;
    virtual void DoTransferringEntry() = 0;
    virtual void DoTransferringExit() = 0;
    virtual void DoBlindTransferringEntry() = 0;
    virtual void DoBlindTransferringExit() = 0;
    virtual void DoHoldingOtherEntry() = 0;
    virtual void DoHoldingOtherExit() = 0;
    virtual void DoAttendedTransferringReplacesEntry() = 0;
    virtual void DoAttendedTransferringReplacesExit() = 0;
    virtual void DoUserInitiatedTransferEntry() = 0;
    virtual void DoInitOutgoing() = 0;
    // Removes the call after `delayMs`; every call adds one more removal.
    virtual void ScheduleDelayedRemoval(int delayMs) = 0;
    // Stores and reports a new state (also when it equals the current one).
    virtual void SetStatus(const State& state) = 0;
    virtual IUserAccount& GetUserAccount() = 0;
    virtual void StartDurationTimer() = 0;
    virtual void StopDurationTimer() = 0;

    // In-call services.
    // Server-side recording: 0 off, 1 stop requested, 2 start requested, 3 on.
    virtual int GetRecordingState() = 0;
    // 2: the call cannot be recorded (no session, or the peer refuses); 1: it can; 0: unknown.
    virtual int GetRecordingAvailability() = 0;
    virtual bool IsRecording() = 0;
    // Asks the server to start or stop recording the call; the outcome comes through the
    // recording-request-done signal.
    virtual void SetRecording(bool on) = 0;
    virtual Connection ConnectRecordingRequestDone(const RecordingRequestDoneSlot& slot) = 0;
    // Blind transfer of the call to the provisioned park server.
    virtual void ParkClick() = 0;
    // Parking is possible now.
    virtual bool GetParkState() = 0;
    // Sends the call back to the queue or attendant group it came from.
    virtual void RequeueClick() = 0;
    virtual bool CanRequeue() = 0;
    // False unless the call's origin carries "x-camp-on-duration".
    virtual bool GetCampOnInfo(CampOnInfo& out) = 0;
    // One DTMF tone (0-9, 10 "*", 11 "#", 12-15 A-D); false unless the call is connected.
    virtual bool SendDtmf(int tone) = 0;
    // Stop and restore the call's audio around a change of sound devices; false without media.
    virtual bool StopSendAndPlayout() = 0;
    virtual bool RestoreSendAndPlayout() = 0;
    // Plays a WAV file locally into the call (the far end does not hear it).
    virtual void PlayAlertSoundInCall(const std::wstring& path) = 0;
};

}  // namespace mdl
