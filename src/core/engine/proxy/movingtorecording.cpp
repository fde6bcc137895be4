/*
 * Keeps a call and its recording call together until the move ends, hearing both channels but
 * speaking to the proxy's listeners as one call. Entry attaches the state to each distinct
 * channel, and the channels' reports then drive it. A recording call that ends early leads to
 * GiveUp, while HangUp and EndRecordingCall set hangingUp_, which makes later ends count as the
 * end of the whole call. Exit drops the handlers and any pending timer.
 */
#include "engine/proxy/movingtorecording.h"

#include <utility>
#include <vector>

#include "engine/proxy/channelconnectionhandler.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/innormalcall.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace {

orlisk::LogChannel g_movingChannel(L"localcallchannelproxy");

}  // namespace

MovingToRecording::MovingToRecording(LocalCallChannelProxyFsm& machine,
                                     std::shared_ptr<ILocalCallChannel> base,
                                     std::shared_ptr<ILocalCallChannel> recording)
    : SettlingState(machine), base_(std::move(base)), recording_(std::move(recording)) {}

MovingToRecording::~MovingToRecording() = default;

void MovingToRecording::Entry() {
    ORLISK_LOG(g_movingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::" << Name() << L"::OnEntry";
    recordingConnection_ = std::make_unique<ChannelConnectionHandler>(*this, recording_);
    if (IsOwnRecordingCall()) {
        // With one channel in both roles, a second handler would deliver each of its signals
        // twice. Recording is also reported as off here, not as starting.
        recordingState_ = 0;
        return;
    }
    baseConnection_ = std::make_unique<ChannelConnectionHandler>(*this, base_);
}

ILocalCallChannel::State MovingToRecording::GetState() {
    // A channel in both roles answers with its own state until a hang-up; from then on state_
    // answers, as it does throughout for two channels.
    return IsOwnRecordingCall() && !hangingUp_ ? base_->GetState() : state_;
}

void MovingToRecording::Exit() {
    ORLISK_LOG(g_movingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::" << Name() << L"::OnExit";
    recordingConnection_.reset();
    baseConnection_.reset();
    timer_.reset();
}

void MovingToRecording::After(int delayMs, std::function<void()> work) {
    timer_ = std::make_unique<AsyncExec>(std::move(work), delayMs, true);
}

void MovingToRecording::React(EvCallChannelAction& action) {
    if (action.code == CallChannelActionCode::HangupClick)
        HangUp(true);
    else if (action.code == CallChannelActionCode::Hangup)
        HangUp(false);
}

void MovingToRecording::HangUp(bool click) {
    timer_.reset();
    // A channel that plays both roles is listed once, so it gets a single hang-up.
    const std::vector<std::shared_ptr<ILocalCallChannel>> calls =
        IsOwnRecordingCall() ? std::vector{base_} : std::vector{base_, recording_};
    for (const auto& call : calls) {
        if (click)
            call->HangupClick();
        else
            call->Hangup();
    }
    recordingState_ = 0;
    state_ = ILocalCallChannel::kDisconnecting;
    hangingUp_ = true;
}

void MovingToRecording::EndRecordingCall() {
    timer_.reset();
    recording_->Hangup();
    recordingState_ = 0;
    state_ = ILocalCallChannel::kDisconnected;
    // Without the flag, the recording call's own end would reach GiveUp and return the machine to
    // a normal call whose base has ended.
    hangingUp_ = true;
}

bool MovingToRecording::CanHangup() { return base_->CanHangup() && recording_->CanHangup(); }

bool MovingToRecording::OwnsCallId(const std::wstring& callId) {
    return base_->OwnsCallId(callId) || recording_->OwnsCallId(callId);
}

void MovingToRecording::GiveUp() {
    recordingState_ = 0;
    machine_.Emitter().EmitRecordingRequestDone(true, false, 0);
    // The switch comes last, once listeners have been told; OnTerminated likewise returns right
    // after calling this.
    machine_.TransitTo(std::make_unique<InNormalCall>(machine_));
}

void MovingToRecording::OnChannelStopped(ILocalCallChannel& channel) {
    const bool base = IsBase(channel);
    ORLISK_LOG(g_movingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::" << Name() << L"::OnChannelStopped: "
        << (base ? L"Orig call stopped" : L"Rec call Stopped");
    (base ? baseStopped_ : recordingStopped_) = true;
    // A shared channel counts as the base, so its one report has to set both flags. With two
    // channels, the first report sets one flag and the second lets the signal out.
    if (IsOwnRecordingCall()) recordingStopped_ = true;
    if (baseStopped_ && recordingStopped_) machine_.Emitter().EmitStopped();
}

void MovingToRecording::OnTerminated(ICallControl& channel, sip::TerminatedReason reason,
                                     int code) {
    const bool base = &channel == static_cast<ICallControl*>(base_.get());
    ORLISK_LOG(g_movingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::" << Name() << L"::OnTerminated: "
        << (base ? L"Orig" : L"Rec") << L" call terminated: reason: " << static_cast<int>(reason)
        << L". Response code: " << code;
    if (!base && !hangingUp_) {
        GiveUp();
        return;
    }
    // When two calls are hung up, the first to end finds the other still alive and emits nothing,
    // so listeners get the last one's reason and code.
    if (base_->IsTerminated() && recording_->IsTerminated())
        machine_.Emitter().EmitTerminated(reason, code);
}

}  // namespace mdl
