/*
 * Moves a recorded call off its conference onto a new direct call, or falls back to recording when
 * that fails. Entry attaches to the recording call, and PickUp creates the pick-up call from the
 * leg data in the conference's user list. After that the pick-up call's state changes, the time
 * limit and the user's hang-up decide the outcome: OnStateChanged moves on to InNormalCall,
 * KeepRecording returns to InRecordChannel, and hangingUp_ shuts off both so that the recording
 * call's end becomes the call's.
 */
#include "engine/proxy/stoppingrecording.h"

#include <optional>
#include <utility>

#include "engine/media/replacecallinfo.h"
#include "engine/proxy/channelconnectionhandler.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/innormalcall.h"
#include "engine/proxy/inrecordchannel.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "engine/proxy/recordingconference.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sipstack/message/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_stoppingChannel(L"localcallchannelproxy");

}  // namespace

StoppingRecording::StoppingRecording(LocalCallChannelProxyFsm& machine,
                                     std::shared_ptr<ILocalCallChannel> recording)
    : SettlingState(machine), recording_(std::move(recording)) {}

// Defaulted here, not in the header, because the unique_ptr members need the complete AsyncExec
// and ChannelConnectionHandler types to delete them.
StoppingRecording::~StoppingRecording() = default;

void StoppingRecording::Entry() {
    ORLISK_LOG(g_stoppingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::StoppingRecording::OnEntry";
    recordingConnection_ = std::make_unique<ChannelConnectionHandler>(*this, recording_);
    // A false result means no timer or pick-up call is pending, so nothing else would ever end
    // this state; it has to go back to recording at once.
    if (!PickUp()) {
        ORLISK_LOG(g_stoppingChannel, orlisk::sev::warning)
            << L"LocalCallChannelProxyFsm::StoppingRecording: no leg of the far end to pick up";
        KeepRecording();
    }
}

bool StoppingRecording::PickUp() {
    // The conference's other legs; the last one is the far end's.
    std::optional<ReplaceCallInfo> leg;
    const auto conference = ConferenceOf(*recording_);
    for (const auto& user : conference->GetUsers()) {
        for (const auto& endpoint : user.endpoints) {
            // An endpoint without a call id cannot be named in Replaces, and one the recording
            // call owns is this side's own leg, which must not be replaced.
            if (endpoint.callId.empty() || recording_->OwnsCallId(endpoint.callId)) continue;
            try {
                // Filled as a local and moved into leg only when complete, so an entity that does
                // not parse leaves an earlier match in place. With endpoints A (own), B and C, leg
                // ends as C, or stays B if C fails to parse.
                ReplaceCallInfo candidate;
                candidate.remoteId = sip::NameAddr(orlisk::ToNarrowString(endpoint.entity));
                candidate.callId = orlisk::ToNarrowString(endpoint.callId);
                // The far end joined the conference by calling it (it was referred there), so
                // its own tag is the dialog's from-tag; Replaces names the tags as its recipient
                // sees them (RFC 3891): to-tag its own, from-tag the conference's.
                candidate.toTag = orlisk::ToNarrowString(endpoint.fromTag);
                candidate.fromTag = orlisk::ToNarrowString(endpoint.toTag);
                leg = std::move(candidate);
            } catch (const sip::ParseException&) {
                ORLISK_LOG(g_stoppingChannel, orlisk::sev::warning)
                    << L"LocalCallChannelProxyFsm::StoppingRecording: endpoint entity does not "
                       L"parse: "
                    << endpoint.entity;
            }
        }
    }
    if (!leg) return false;
    pickup_ = machine_.CreateCall(leg->remoteId, &*leg);
    if (!pickup_) return false;
    pickupConnection_ = std::make_unique<ChannelConnectionHandler>(*this, pickup_);
    // The lambda holds its own reference to the call, and the handler above is already attached
    // when InitOutgoing runs, so the call's first state changes have a receiver.
    start_ = std::make_unique<AsyncExec>([call = pickup_] { call->InitOutgoing(); }, 0, true);
    // This lambda captures the bare state pointer, so the timer must not outlive the state; Exit
    // drops it.
    limit_ = std::make_unique<AsyncExec>(
        [this] {
            ORLISK_LOG(g_stoppingChannel, orlisk::sev::warning)
                << L"LocalCallChannelProxyFsm::StoppingRecording: the far end did not take the "
                   L"pick-up call in time";
            KeepRecording();
        },
        kPickupLimitMs, true);
    // Done only once a pick-up call exists: the early returns above leave the recording call's
    // sound untouched.
    Silence(*recording_);
    return true;
}

// Reached from Entry, from the time limit and from a pick-up call that ended. The pick-up call may
// be null or already over, hence the check before hanging up. The transition comes last because it
// replaces this state, and no member may be used after it.
void StoppingRecording::KeepRecording() {
    if (pickup_ && !pickup_->IsTerminated()) pickup_->Hangup();
    machine_.Emitter().EmitRecordingRequestDone(false, false, 0);
    machine_.TransitTo(std::make_unique<InRecordChannel>(machine_, nullptr, recording_));
}

void StoppingRecording::Exit() {
    ORLISK_LOG(g_stoppingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::StoppingRecording::OnExit";
    recordingConnection_.reset();
    pickupConnection_.reset();
    start_.reset();
    limit_.reset();
}

// Actions other than the two hang-ups are ignored while the call is between channels.
void StoppingRecording::React(EvCallChannelAction& action) {
    const bool click = action.code == CallChannelActionCode::HangupClick;
    if (!click && action.code != CallChannelActionCode::Hangup) return;
    // Hang-up ends the call whichever leg carries it now.
    hangingUp_ = true;
    // Without these resets a pick-up call not yet started could still go out after the hang-up, or
    // the time limit could put the call back into recording.
    start_.reset();
    limit_.reset();
    if (pickup_) pickup_->Hangup();
    if (click)
        recording_->HangupClick();
    else
        recording_->Hangup();
}

ILocalCallChannel::State StoppingRecording::GetState() {
    return hangingUp_ ? recording_->GetState() : ILocalCallChannel::kConnected;
}

std::wstring StoppingRecording::GetStateText() {
    return hangingUp_ ? recording_->GetStateText() : SettlingState::GetStateText();
}

// During the move both calls stand for the same conversation, so a call id of either one matches;
// pickup_ is null until PickUp has created it.
bool StoppingRecording::OwnsCallId(const std::wstring& callId) {
    return recording_->OwnsCallId(callId) || (pickup_ && pickup_->OwnsCallId(callId));
}

void StoppingRecording::OnStateChanged(const ChannelPtr& channel) {
    ORLISK_LOG(g_stoppingChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::StoppingRecording::OnStateChanged: PICKUP channel state: "
        << (pickup_ ? static_cast<int>(pickup_->GetState()) : -1) << L". MRS channel state: "
        << recording_->GetState();
    // hangingUp_ is set before either leg is hung up, so the pick-up call's disconnect lands here
    // instead of in KeepRecording below.
    if (hangingUp_) {
        if (IsRecordingCall(*channel)) machine_.Emitter().EmitStateChanged();
        return;
    }
    // While the move is running, the recording call's state changes are not passed on; GetState
    // keeps answering kConnected.
    if (channel != pickup_) return;
    switch (channel->GetState()) {
        case ILocalCallChannel::kConnected: {
            machine_.SetCurrentChannel(pickup_);
            // The transition replaces this state, so the machine is reached through a local
            // reference for the emit that follows it. The current channel is set first, so
            // InNormalCall starts on the pick-up call.
            LocalCallChannelProxyFsm& machine = machine_;
            machine.TransitTo(std::make_unique<InNormalCall>(machine));
            machine.Emitter().EmitRecordingRequestDone(false, true, 0);
            return;
        }
        case ILocalCallChannel::kFailed:
        case ILocalCallChannel::kDisconnected:
        case ILocalCallChannel::kDisconnecting:
        case ILocalCallChannel::kTerminated: KeepRecording(); return;
        default: return;
    }
}

// The pick-up call's own end is not the call's: it only means the stop failed.
void StoppingRecording::OnChannelStopped(ILocalCallChannel& channel) {
    if (IsRecordingCall(channel)) SettlingState::OnChannelStopped(channel);
}

// The pick-up call's termination is dropped here, since OnStateChanged already treats its
// kTerminated as a failed stop.
void StoppingRecording::OnTerminated(ICallControl& channel, sip::TerminatedReason reason,
                                     int code) {
    if (IsRecordingCall(channel)) SettlingState::OnTerminated(channel, reason, code);
}

}  // namespace mdl
