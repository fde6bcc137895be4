/*
 * Plays a call on both the local-call and the recording interface, with no media, session or
 * account behind it. Data takes two paths: the test sets public fields that getters hand back, and
 * requests from the code under test are logged as text in `received`, some also in `asked`. A
 * request such as Hold or Hangup raises no signal by itself; the test fires the outcome. The
 * object must be owned by a shared_ptr before SetState or another signal carrying a ChannelPtr is
 * used, because those call shared_from_this.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/callfailureinfo.h"
#include "engine/core/camponinfo.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/irecordablecall.h"
#include "engine/core/remoteid.h"
#include "engine/media/gipsexception.h"
#include "sipstack/message/nameaddr.h"

namespace testsupport {

// A call for tests of the call's observers: the test sets its state (which fires the
// state-changed signal) and ends it (which fires the terminated and stopped signals). Requests
// are counted, not acted on; guards answer false. Lives on the test's thread.
class FakeCallChannel final : public mdl::ILocalCallChannel, public mdl::IRecordableCall {
public:
    explicit FakeCallChannel(std::wstring name = L"0") : name_(std::move(name)) {}

    // Stores the state before firing, so a listener that calls GetState sees the new one. Equal
    // states are not filtered: setting kIdle twice fires twice.
    void SetState(State state) {
        state_ = state;
        stateChanged_(shared_from_this());
    }
    // Listeners of both signals hear terminated before stopped. state_ is left alone, so
    // IsTerminated turns true only if the test also sets kTerminated.
    void End(sip::TerminatedReason reason = sip::TerminatedReason::RemoteBye, int code = 0) {
        terminated_(*this, reason, code);
        stopped_();
    }
    // Counts the slots of the state signal alone, so a test can check that an observer let go: the
    // number drops when the observer's Connection is released.
    std::size_t StateListeners() const { return stateChanged_.num_slots(); }
    // The outcome of a hold the call was asked for.
    void FireHoldSucceeded() { holdSucceeded_(*this); }
    // Fires the outcome only. heldLocally and holdState keep their values, so a test that needs
    // them to agree sets them itself.
    void FireHoldFailed() { holdFailed_(*this); }
    void FireUnholdSucceeded() { unholdSucceeded_(*this); }
    void FireUnholdFailed() { unholdFailed_(*this); }
    // The other signals, raised as the call would.
    void FireLevels(int input, int output, int quality) {
        levels_(shared_from_this(), input, output, quality);
    }
    void FireDuration(const boost::posix_time::time_duration& d) {
        duration_(shared_from_this(), d);
    }
    void FireTransferCompleted(long code, const std::wstring& to) {
        transferCompleted_(shared_from_this(), code, to);
    }
    void FireSilentMicrophone(bool silent) { flag_(shared_from_this(), silent); }
    // channelSignal_ carries the hold reminder alone; state changes have their own signal although
    // the slot type is the same.
    void FireHoldReminder() { channelSignal_(shared_from_this()); }
    // An override, so code that holds the call through its interface can raise this signal as well
    // as the test.
    void FireCallFailure(const std::wstring& text) override { text_(shared_from_this(), text); }
    void FireRecordingDone(bool start, bool succeeded, int code) {
        recordingDone_(shared_from_this(), start, succeeded, code);
    }
    void FireAnswerRequested() { answerRequested_(shared_from_this()); }
    void FireTransferSucceeded() { transferSucceeded_(*this); }
    void FireTransferFailed() { transferFailed_(*this); }
    // Gives stopped without terminated, which End cannot do.
    void FireStopped() { stopped_(); }
    // Counts only what passes through Received(). Unhold, the TransferTo methods, DTMF and the
    // media calls append to `received` directly: Hold followed by Unhold gives 1 here but two
    // entries there.
    int requests = 0;
    // Every operation asked of the call, by name, in order.
    std::vector<std::string> received;
    sip::NameAddr remote;
    // Handed back as it stands. GetRecordingState and IsRecording stay at 0 and false whatever is
    // set here or asked through SetRecording.
    int recordingAvailability = 2;
    bool dtmfAnswer = false;
    // Shared by StopSendAndPlayout and RestoreSendAndPlayout, so a test that wants different
    // answers changes it between the calls.
    bool mediaAnswer = false;
    // Wins over mediaAnswer: with both set, RestoreSendAndPlayout throws.
    bool restoreThrows = false;
    // What a blind transfer (TransferTo) answers.
    OperationResult transferAnswer = NotAllowed;
    // The conference state the far end reports (none while null), and the call's sounds.
    std::shared_ptr<mdl::AdHocConfEvent> conference;
    // Holds the last handler given to SetAlertHandler and keeps it alive until it is replaced,
    // cleared or this call is destroyed.
    std::shared_ptr<mdl::IAlertHandler> alertHandler;
    // What the call answers and what it was asked ("start", "hold", "unhold", "hangup",
    // "silence"), for tests of the objects that drive calls.
    OperationResult holdAnswer = Pending;
    // Starts as NotAllowed while holdAnswer starts as Pending, so a test that needs the unhold
    // taken on has to set it.
    OperationResult unholdAnswer = NotAllowed;
    // Independent of heldLocally, and Hold and Unhold change neither of them.
    int holdState = NotAllowed;
    bool heldLocally = false;
    bool incomingUnanswered = false;
    bool conferenceCall = false;
    // Transfers: whether one was started on the call, whether it came with camp-on, its
    // Call-ID, and where it was asked to go ("transfer-to" carries its three flags as 0/1).
    bool transferring = false;
    // Independent of `transferring`; the transfer requests change neither field.
    bool canTransfer = false;
    // The result of GetCampOnInfo, which leaves its argument unfilled even when this is true.
    // IsCampOnCall stays false either way.
    bool campOn = false;
    std::wstring callId;
    // The text the call's origin gave about it.
    std::wstring information;
    // Overwritten by TransferTo, TransferToNameAddr and TransferToNameAddrWithOptions, so it holds
    // the latest target. TransferToChannel uses transferredTo instead.
    mdl::RemoteId transferTarget;
    // Weak: a call may be asked to transfer to itself, and a strong hold would keep it forever.
    std::weak_ptr<ICallControl> transferredTo;
    // Each request logged here is also in `received`, but not the reverse: answering, parking and
    // DTMF appear in `received` alone.
    std::vector<std::string> asked;

    void InitOutgoing() override {
        Received("start");
        asked.push_back("start");
    }
    void AnswerClick() override { Received("answer-click"); }
    // A hold is taken on; its outcome comes when the test fires it.
    OperationResult Hold() override {
        Received("hold");
        asked.push_back("hold");
        return holdAnswer;
    }
    int GetHoldState() override { return holdState; }
    // The answer is fixed, so transferAnswer has no effect here, yet the request and the other
    // call are still recorded for the test to check.
    OperationResult TransferToChannel(const std::shared_ptr<ICallControl>& other) override {
        received.push_back("transfer-to-call");
        asked.push_back("transfer-to-call");
        transferredTo = other;
        return NotAllowed;
    }
    bool IsCampOnCall() override { return false; }
    OperationResult Unhold() override {
        received.push_back("unhold");
        asked.push_back("unhold");
        return unholdAnswer;
    }
    // Hangup logs "hangup-request" in `received` alone, so a test can tell the two ways of hanging
    // up apart. Neither ends the call; the test uses End for that.
    void HangupClick() override {
        Received("hangup");
        asked.push_back("hangup");
    }
    bool IsHeldLocally() override { return heldLocally; }
    bool IsIncomingUnanswered() override { return incomingUnanswered; }
    // Follows state_, as IsIdle and GetState do. GetStateText and the Can methods do not look at
    // it.
    bool IsTerminated() override { return state_ == kTerminated; }
    Connection ConnectHoldSucceeded(const Slot& slot) override {
        return Keep(holdSucceeded_, slot);
    }
    Connection ConnectHoldFailed(const Slot& slot) override { return Keep(holdFailed_, slot); }
    Connection ConnectUnholdSucceeded(const Slot& slot) override {
        return Keep(unholdSucceeded_, slot);
    }
    Connection ConnectUnholdFailed(const Slot& slot) override { return Keep(unholdFailed_, slot); }
    Connection ConnectTransferSucceeded(const Slot& slot) override {
        return Keep(transferSucceeded_, slot);
    }
    Connection ConnectTransferFailed(const Slot& slot) override {
        return Keep(transferFailed_, slot);
    }
    Connection ConnectTerminated(const TerminatedSlot& slot) override {
        return Keep(terminated_, slot);
    }

    void Stop() override { Received("stop"); }
    void ForceStop() override { Received("force-stop"); }
    // The slot gets no arguments, unlike that of ConnectTerminated, so the observer has to know
    // which call it was connected to.
    Connection ConnectOnStopped(std::function<void()> slot) override {
        return Keep(stopped_, slot);
    }

    std::wstring GetStateText() override { return L"Unknown"; }
    bool IsIncoming() override { return false; }
    std::wstring GetName() override { return name_; }
    // Leaves the argument untouched, so a caller that ignores the result reads back its own
    // initial values.
    bool GetFailureInfo(mdl::CallFailureInfo&) override { return false; }
    int GetTerminatedReason() override { return 0; }
    int GetCancelCause() override { return 0; }
    sip::NameAddr GetRemoteNameAddr() override { return remote; }
    std::shared_ptr<mdl::IContact> GetRemoteContact() override { return {}; }
    void Answer() override { Received("answer"); }
    Connection ConnectAnswerRequested(const ChannelSlot& slot) override {
        return Keep(answerRequested_, slot);
    }
    void Hangup() override { Received("hangup-request"); }
    void HoldClick() override { Received("hold-click"); }
    void ResumeClick() override { Received("resume-click"); }
    void TransferClick() override { Received("transfer-click"); }
    void TransferCancelClick() override { Received("transfer-cancel"); }
    void SilenceRingerClick() override {
        Received("silence");
        asked.push_back("silence");
    }
    void UnsilenceRingerClick() override { Received("unsilence"); }
    void HeadsetAcceptCall() override { Received("headset-accept"); }
    void HeadsetTerminateCall() override { Received("headset-terminate"); }
    void HeadsetHoldCall() override { Received("headset-hold"); }
    void HeadsetResumeCall() override { Received("headset-resume"); }
    bool IsIdle() override { return state_ == kIdle; }
    bool CanAnswer() override { return false; }
    bool CanHangup() override { return false; }
    bool CanHold() override { return false; }
    bool CanResume() override { return false; }
    bool IsTransferring() override { return transferring; }
    bool CanTransfer() override { return canTransfer; }
    bool CanCompleteTransfer() override { return false; }
    bool CanSilenceRinger() override { return false; }
    bool IsPresent() override { return true; }
    bool HasTransferFailed() override { return false; }
    bool HasIncomingRefer() override { return false; }
    State GetState() override { return state_; }
    // The contact and the voice channel are null as well, so code under test must check these
    // pointers before using them.
    std::shared_ptr<mdl::Session> GetSession() override { return nullptr; }
    bool GetAcdSupport(sip::NameAddr&) override { return false; }
    // The argument chooses the logged name: true gives "mute", false "unmute". Nothing is
    // remembered, so IsMicrophoneMuted still answers false after a mute.
    void SetMicrophoneMute(bool mute) override { Received(mute ? "mute" : "unmute"); }
    bool IsMicrophoneMuted() override { return false; }
    // A default ptime is not_a_date_time and no real moment, while the default duration below is
    // zero.
    boost::posix_time::ptime GetStartTime() override { return {}; }
    boost::posix_time::time_duration GetDuration() override { return {}; }
    mdl::VoiceChannel* GetVoiceChannel() override { return nullptr; }
    std::wstring GetSubject() override { return {}; }
    std::wstring GetCallInformation() override { return information; }
    std::wstring GetCallId() override { return callId; }
    // The first check keeps an unset Call-ID from matching an empty one: while callId is empty,
    // the answer is false for every id.
    bool OwnsCallId(const std::wstring& id) override { return !callId.empty() && id == callId; }
    bool IsConferenceCall() override { return conferenceCall; }
    Connection ConnectStateChanged(const ChannelSlot& slot) override {
        return Keep(stateChanged_, slot);
    }
    Connection ConnectLevelsChanged(const LevelsSlot& slot) override { return Keep(levels_, slot); }
    Connection ConnectDurationChanged(const DurationSlot& slot) override {
        return Keep(duration_, slot);
    }
    Connection ConnectTransferCompleted(const TransferCompletedSlot& slot) override {
        return Keep(transferCompleted_, slot);
    }
    Connection ConnectSilentMicrophone(const FlagSlot& slot) override { return Keep(flag_, slot); }
    Connection ConnectHoldReminder(const ChannelSlot& slot) override {
        return Keep(channelSignal_, slot);
    }
    Connection ConnectCallFailure(const TextSlot& slot) override { return Keep(text_, slot); }

    // These entry and exit actions do nothing and are not logged, so a state set by the test has
    // no effect beyond the signal and what its listeners do.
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
    // Goes through SetState, so a change made through the interface notifies listeners just like
    // one made by the test.
    void SetStatus(const State& state) override { SetState(state); }
    // The result is a reference, so there is no null to hand back; a test that gets here ends in
    // the exception.
    mdl::IUserAccount& GetUserAccount() override {
        throw std::logic_error("FakeCallChannel has no account");
    }
    // No timer runs, so duration observers hear only what FireDuration sends.
    void StartDurationTimer() override {}
    void StopDurationTimer() override {}

    // The flags are logged in parameter order: diversionBypass true, toVoicemail false and
    // waitForNotify true give "transfer-to 101".
    OperationResult TransferTo(const mdl::RemoteId& target, bool diversionBypass, bool toVoicemail,
                               bool waitForNotify) override {
        asked.push_back("transfer-to " + Flag(diversionBypass) + Flag(toVoicemail) +
                        Flag(waitForNotify));
        received.push_back(asked.back());
        transferTarget = target;
        return transferAnswer;
    }
    // Answers NotAllowed whatever transferAnswer holds.
    OperationResult TransferToNameAddr(const mdl::RemoteId& target) override {
        asked.push_back("camp-on");
        received.push_back("camp-on");
        transferTarget = target;
        return NotAllowed;
    }
    int GetRecordingState() override { return 0; }
    int GetRecordingAvailability() override { return recordingAvailability; }
    bool IsRecording() override { return false; }
    void SetRecording(bool on) override { Received(on ? "record" : "stop-recording"); }
    Connection ConnectRecordingRequestDone(const RecordingRequestDoneSlot& slot) override {
        return Keep(recordingDone_, slot);
    }
    void ParkClick() override { Received("park"); }
    bool GetParkState() override { return false; }
    void RequeueClick() override { Received("requeue"); }
    bool CanRequeue() override { return false; }
    bool GetCampOnInfo(mdl::CampOnInfo&) override { return campOn; }
    // The tone is logged as a decimal number, so 5 becomes "dtmf 5" and each tone is a separate
    // entry.
    bool SendDtmf(int tone) override {
        received.push_back("dtmf " + std::to_string(tone));
        return dtmfAnswer;
    }
    bool StopSendAndPlayout() override {
        received.push_back("stop-media");
        return mediaAnswer;
    }
    bool RestoreSendAndPlayout() override {
        // Logged before the throw below, so the attempt shows even when it fails.
        received.push_back("restore-media");
        if (restoreThrows) throw mdl::GipsException("Can't StartSend", 8003);
        return mediaAnswer;
    }
    void PlayAlertSoundInCall(const std::wstring&) override { Received("alert-sound"); }
    // Returns a copy that the caller owns. While `conference` is null the result is a
    // default-constructed event and not a null pointer.
    std::unique_ptr<mdl::AdHocConfEvent> GetConferenceEvent() const override {
        return conference ? std::make_unique<mdl::AdHocConfEvent>(*conference)
                          : std::make_unique<mdl::AdHocConfEvent>();
    }
    // Shares transferAnswer with TransferTo but logs under another name: holdFirst true and
    // waitForNotify false give "refer 10".
    int TransferToNameAddrWithOptions(const mdl::RemoteId& target, bool holdFirst,
                                      bool waitForNotify) override {
        asked.push_back("refer " + Flag(holdFirst) + Flag(waitForNotify));
        received.push_back(asked.back());
        transferTarget = target;
        return transferAnswer;
    }
    void SetAlertHandler(std::shared_ptr<mdl::IAlertHandler> handler) override {
        alertHandler = std::move(handler);
    }

private:
    // Keeps the count and the log in step. Requests that also belong in `asked` are added there by
    // their own methods.
    void Received(const char* name) {
        ++requests;
        received.emplace_back(name);
    }
    static std::string Flag(bool on) { return on ? "1" : "0"; }

    // Ties the slot to a shared scoped_connection: when the last copy goes, the slot is
    // disconnected, so a caller that drops the result hears nothing. It is a template because the
    // signals differ in signature.
    template <class Signal, class SlotType>
    static Connection Keep(Signal& signal, const SlotType& slot) {
        return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
    }

    std::wstring name_;
    State state_ = kIdle;
    // These pass the call as a shared pointer. The signals that take ICallControl& or nothing can
    // be fired without shared ownership.
    boost::signals2::signal<void(const ChannelPtr&)> stateChanged_, channelSignal_,
        answerRequested_;
    boost::signals2::signal<void(ICallControl&, sip::TerminatedReason, int)> terminated_;
    boost::signals2::signal<void()> stopped_;
    boost::signals2::signal<void(ICallControl&)> transferSucceeded_, transferFailed_,
        holdSucceeded_, holdFailed_, unholdSucceeded_, unholdFailed_;
    boost::signals2::signal<void(const ChannelPtr&, int, int, int)> levels_;
    boost::signals2::signal<void(const ChannelPtr&, const boost::posix_time::time_duration&)>
        duration_;
    boost::signals2::signal<void(const ChannelPtr&, long, const std::wstring&)> transferCompleted_;
    boost::signals2::signal<void(const ChannelPtr&, bool)> flag_;
    boost::signals2::signal<void(const ChannelPtr&, const std::wstring&)> text_;
    boost::signals2::signal<void(const ChannelPtr&, bool, bool, int)> recordingDone_;
};

}  // namespace testsupport
