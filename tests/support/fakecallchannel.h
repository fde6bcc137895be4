#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/callfailureinfo.h"
#include "engine/core/camponinfo.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/remoteid.h"
#include "sipstack/message/nameaddr.h"

namespace testsupport {

// A call for tests of the call's observers: the test sets its state (which fires the
// state-changed signal) and ends it (which fires the terminated and stopped signals). Requests
// are counted, not acted on; guards answer false. Lives on the test's thread.
class FakeCallChannel final : public mdl::ILocalCallChannel {
public:
    explicit FakeCallChannel(std::wstring name = L"0") : name_(std::move(name)) {}

    void SetState(State state) {
        state_ = state;
        stateChanged_(shared_from_this());
    }
    void End(sip::TerminatedReason reason = sip::TerminatedReason::RemoteBye, int code = 0) {
        terminated_(*this, reason, code);
        stopped_();
    }
    std::size_t StateListeners() const { return stateChanged_.num_slots(); }
    // The outcome of a hold the call was asked for.
    void FireHoldSucceeded() { holdSucceeded_(*this); }
    void FireHoldFailed() { holdFailed_(*this); }
    void FireUnholdSucceeded() { unholdSucceeded_(*this); }
    void FireUnholdFailed() { unholdFailed_(*this); }
    int requests = 0;
    // What the call answers and what it was asked ("start", "hold", "unhold", "hangup",
    // "silence"), for tests of the objects that drive calls.
    OperationResult holdAnswer = Pending;
    OperationResult unholdAnswer = NotAllowed;
    int holdState = NotAllowed;
    bool heldLocally = false;
    bool incomingUnanswered = false;
    bool conferenceCall = false;
    // Transfers: whether one was started on the call, whether it came with camp-on, its
    // Call-ID, and where it was asked to go ("transfer-to" carries its three flags as 0/1).
    bool transferring = false;
    bool campOn = false;
    std::wstring callId;
    mdl::RemoteId transferTarget;
    std::shared_ptr<ICallControl> transferredTo;
    std::vector<std::string> asked;

    void InitOutgoing() override {
        ++requests;
        asked.push_back("start");
    }
    void AnswerClick() override { ++requests; }
    // A hold is taken on; its outcome comes when the test fires it.
    OperationResult Hold() override {
        ++requests;
        asked.push_back("hold");
        return holdAnswer;
    }
    int GetHoldState() override { return holdState; }
    OperationResult TransferToChannel(const std::shared_ptr<ICallControl>& other) override {
        asked.push_back("transfer-to-call");
        transferredTo = other;
        return NotAllowed;
    }
    bool IsCampOnCall() override { return false; }
    OperationResult Unhold() override {
        asked.push_back("unhold");
        return unholdAnswer;
    }
    void HangupClick() override {
        ++requests;
        asked.push_back("hangup");
    }
    bool IsHeldLocally() override { return heldLocally; }
    bool IsIncomingUnanswered() override { return incomingUnanswered; }
    bool IsTerminated() override { return state_ == kTerminated; }
    Connection ConnectHoldSucceeded(const Slot& slot) override {
        return Keep(holdSucceeded_, slot);
    }
    Connection ConnectHoldFailed(const Slot& slot) override { return Keep(holdFailed_, slot); }
    Connection ConnectUnholdSucceeded(const Slot& slot) override {
        return Keep(unholdSucceeded_, slot);
    }
    Connection ConnectUnholdFailed(const Slot& slot) override { return Keep(unholdFailed_, slot); }
    Connection ConnectTransferSucceeded(const Slot& slot) override { return Keep(outcome_, slot); }
    Connection ConnectTransferFailed(const Slot& slot) override { return Keep(outcome_, slot); }
    Connection ConnectTerminated(const TerminatedSlot& slot) override {
        return Keep(terminated_, slot);
    }

    void Stop() override { ++requests; }
    void ForceStop() override { ++requests; }
    Connection ConnectOnStopped(std::function<void()> slot) override {
        return Keep(stopped_, slot);
    }

    std::wstring GetStateText() override { return L"Unknown"; }
    bool IsIncoming() override { return false; }
    std::wstring GetName() override { return name_; }
    bool GetFailureInfo(mdl::CallFailureInfo&) override { return false; }
    int GetTerminatedReason() override { return 0; }
    int GetCancelCause() override { return 0; }
    sip::NameAddr GetRemoteNameAddr() override { return sip::NameAddr(); }
    std::shared_ptr<mdl::IContact> GetRemoteContact() override { return {}; }
    void Answer() override { ++requests; }
    Connection ConnectAnswerRequested(const ChannelSlot& slot) override {
        return Keep(channelSignal_, slot);
    }
    void Hangup() override { ++requests; }
    void HoldClick() override { ++requests; }
    void ResumeClick() override { ++requests; }
    void TransferClick() override { ++requests; }
    void TransferCancelClick() override { ++requests; }
    void SilenceRingerClick() override {
        ++requests;
        asked.push_back("silence");
    }
    void UnsilenceRingerClick() override { ++requests; }
    void HeadsetAcceptCall() override { ++requests; }
    void HeadsetTerminateCall() override { ++requests; }
    void HeadsetHoldCall() override { ++requests; }
    void HeadsetResumeCall() override { ++requests; }
    bool IsIdle() override { return state_ == kIdle; }
    bool CanAnswer() override { return false; }
    bool CanHangup() override { return false; }
    bool CanHold() override { return false; }
    bool CanResume() override { return false; }
    bool IsTransferring() override { return transferring; }
    bool CanTransfer() override { return false; }
    bool CanCompleteTransfer() override { return false; }
    bool CanSilenceRinger() override { return false; }
    bool IsPresent() override { return true; }
    bool HasTransferFailed() override { return false; }
    bool HasIncomingRefer() override { return false; }
    State GetState() override { return state_; }
    std::shared_ptr<mdl::Session> GetSession() override { return nullptr; }
    bool GetAcdSupport(sip::NameAddr&) override { return false; }
    void SetMicrophoneMute(bool) override { ++requests; }
    bool IsMicrophoneMuted() override { return false; }
    boost::posix_time::ptime GetStartTime() override { return {}; }
    boost::posix_time::time_duration GetDuration() override { return {}; }
    mdl::VoiceChannel* GetVoiceChannel() override { return nullptr; }
    std::wstring GetSubject() override { return {}; }
    std::wstring GetCallId() override { return callId; }
    bool OwnsCallId(const std::wstring&) override { return false; }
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
    void SetStatus(const State& state) override { SetState(state); }
    mdl::IUserAccount& GetUserAccount() override {
        throw std::logic_error("FakeCallChannel has no account");
    }
    void StartDurationTimer() override {}
    void StopDurationTimer() override {}

    OperationResult TransferTo(const mdl::RemoteId& target, bool diversionBypass, bool toVoicemail,
                               bool waitForNotify) override {
        asked.push_back("transfer-to " + Flag(diversionBypass) + Flag(toVoicemail) +
                        Flag(waitForNotify));
        transferTarget = target;
        return NotAllowed;
    }
    OperationResult TransferToNameAddr(const mdl::RemoteId& target) override {
        asked.push_back("camp-on");
        transferTarget = target;
        return NotAllowed;
    }
    int GetRecordingState() override { return 0; }
    int GetRecordingAvailability() override { return 2; }
    bool IsRecording() override { return false; }
    void SetRecording(bool) override { ++requests; }
    Connection ConnectRecordingRequestDone(const RecordingRequestDoneSlot& slot) override {
        return Keep(recordingDone_, slot);
    }
    void ParkClick() override { ++requests; }
    bool GetParkState() override { return false; }
    void RequeueClick() override { ++requests; }
    bool CanRequeue() override { return false; }
    bool GetCampOnInfo(mdl::CampOnInfo&) override { return campOn; }
    bool SendDtmf(int) override { return false; }
    bool StopSendAndPlayout() override { return false; }
    bool RestoreSendAndPlayout() override { return false; }
    void PlayAlertSoundInCall(const std::wstring&) override { ++requests; }

private:
    static std::string Flag(bool on) { return on ? "1" : "0"; }

    template <class Signal, class SlotType>
    static Connection Keep(Signal& signal, const SlotType& slot) {
        return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
    }

    std::wstring name_;
    State state_ = kIdle;
    boost::signals2::signal<void(const ChannelPtr&)> stateChanged_, channelSignal_;
    boost::signals2::signal<void(ICallControl&, sip::TerminatedReason, int)> terminated_;
    boost::signals2::signal<void()> stopped_;
    boost::signals2::signal<void(ICallControl&)> outcome_, holdSucceeded_, holdFailed_,
        unholdSucceeded_, unholdFailed_;
    boost::signals2::signal<void(const ChannelPtr&, int, int, int)> levels_;
    boost::signals2::signal<void(const ChannelPtr&, const boost::posix_time::time_duration&)>
        duration_;
    boost::signals2::signal<void(const ChannelPtr&, long, const std::wstring&)> transferCompleted_;
    boost::signals2::signal<void(const ChannelPtr&, bool)> flag_;
    boost::signals2::signal<void(const ChannelPtr&, const std::wstring&)> text_;
    boost::signals2::signal<void(const ChannelPtr&, bool, bool, int)> recordingDone_;
};

}  // namespace testsupport
