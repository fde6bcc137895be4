/*
 * Gives the rest of the program one lasting call object while the inner channel behind it may
 * change. Operations are packed into actions that Post hands to the state machine; queries that
 * depend on the state go through Ask, and the others go straight to the current channel or to the
 * machine. The states answer through the Emit methods, which raise the proxy's own signals.
 * Objects are built by Wrap, because the machine is attached after construction and the methods
 * use it unchecked.
 */
#include "engine/proxy/localcallchannelproxy.h"

#include <utility>

#include "engine/calls/icallchannelfactory.h"
#include "engine/calls/iintercomchannel.h"
#include "engine/core/forceexception.h"
#include "engine/core/transfertarget.h"
#include "engine/proxy/intercomcallchannelproxy.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "engine/proxy/proxystate.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

namespace {

// The connection is scoped, so the slot stays connected only as long as some copy of the returned
// pointer exists. A caller that drops the result is disconnected at once.
template <class Signal, class SlotType>
ICallControl::Connection Keep(Signal& signal, const SlotType& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

}  // namespace

LocalCallChannelProxy::LocalCallChannelProxy(IUserAccount& account, bool inbound)
    : account_(account), inbound_(inbound) {}

LocalCallChannelProxy::~LocalCallChannelProxy() = default;

std::shared_ptr<LocalCallChannelProxy> LocalCallChannelProxy::Wrap(
    ICallChannelFactory& factory, IUserAccount& account, ILocalCallManager* manager, NewCallKit kit,
    std::shared_ptr<ILocalCallChannel> channel, bool inbound) {
    // The kind of channel decides the kind of proxy. The proxy is owned by a shared pointer before
    // the machine exists, because the Emit methods call shared_from_this, which fails on an object
    // without such an owner.
    std::shared_ptr<LocalCallChannelProxy> proxy(
        dynamic_cast<IIntercomChannel*>(channel.get()) != nullptr
            ? new IntercomCallChannelProxy(account, inbound)
            : new LocalCallChannelProxy(account, inbound));
    // The kit is moved into the machine, but the channel is copied because it is still needed for
    // WatchChannel below.
    proxy->fsm_ = std::make_unique<LocalCallChannelProxyFsm>(*proxy, account, manager, factory,
                                                             std::move(kit), channel);
    // An incoming call's own channel is the manager's to drop; an outgoing one's is kept until
    // it has stopped, also when the call has moved on to another channel.
    if (!inbound) proxy->fsm_->WatchChannel(channel);
    // Must stay last: the first state's Entry can already change state or raise signals, and both
    // need fsm_ to be set.
    proxy->fsm_->Start();
    return proxy;
}

std::shared_ptr<LocalCallChannelProxy> LocalCallChannelProxy::CreateOutgoing(
    ICallChannelFactory& factory, IUserAccount& account, const OutgoingCallRequest& request) {
    // The channel is made by the factory first and wrapped afterwards. The final false marks the
    // call as outgoing, which makes Wrap watch the channel.
    return Wrap(factory, account, request.manager,
                {request.voiceEngine, request.alertHandler, request.encryption},
                factory.CreateOutgoing(request), false);
}

std::shared_ptr<LocalCallChannelProxy> LocalCallChannelProxy::CreateIncoming(
    ICallChannelFactory& factory, IUserAccount& account, const IncomingCallRequest& request) {
    // Differs from the outgoing case in the factory method and in the final true, with which Wrap
    // leaves the channel unwatched.
    return Wrap(factory, account, request.manager,
                {request.voiceEngine, request.alertHandler, request.encryption},
                factory.CreateIncoming(request), true);
}

std::shared_ptr<ILocalCallChannel> LocalCallChannelProxy::GetCurrentChannel() const {
    // The answer changes when the call moves, for instance to the recording call in
    // InRecordChannel, so ask again instead of storing it.
    return fsm_->CurrentChannel();
}

// The action is taken by value, filled in by the state through a reference and returned as the
// answer. If the state does not carry it out, the defaults come back: a Hold that nobody handles
// gives NotAllowed, an unhandled SendDtmf gives false.
EvCallChannelAction LocalCallChannelProxy::Post(EvCallChannelAction action) {
    fsm_->Process(action);
    return action;
}

// For operations without arguments or answer; whatever the state wrote into the action is dropped.
void LocalCallChannelProxy::Post(CallChannelActionCode code) { Post(EvCallChannelAction(code)); }

// Operations the current state carries out.
void LocalCallChannelProxy::InitOutgoing() { Post(CallChannelActionCode::InitOutgoing); }
void LocalCallChannelProxy::AnswerClick() { Post(CallChannelActionCode::AnswerClick); }
ICallControl::OperationResult LocalCallChannelProxy::Hold() {
    // Unlike HoldClick this asks for one direction only and reports how it went.
    return Post(EvCallChannelAction(CallChannelActionCode::Hold)).operationResult;
}
ICallControl::OperationResult LocalCallChannelProxy::TransferToChannel(
    const std::shared_ptr<ICallControl>& other) {
    EvCallChannelAction action(CallChannelActionCode::TransferToChannel);
    // The action shares ownership of the other call, which therefore lives at least until the
    // state has dealt with the request.
    action.channelArgument = other;
    return Post(std::move(action)).operationResult;
}
ICallControl::OperationResult LocalCallChannelProxy::Unhold() {
    return Post(EvCallChannelAction(CallChannelActionCode::Unhold)).operationResult;
}
void LocalCallChannelProxy::HangupClick() { Post(CallChannelActionCode::HangupClick); }
ICallControl::OperationResult LocalCallChannelProxy::TransferTo(const RemoteId& target,
                                                                bool diversionBypass,
                                                                bool toVoicemail,
                                                                bool waitForNotify) {
    EvCallChannelAction action(CallChannelActionCode::TransferTo);
    // The action has no fields for the two flags, so they are worked into the target before it is
    // posted.
    action.target = MarkTransferTarget(target, diversionBypass, toVoicemail);
    // A wish only: InRecordChannel replaces it with true before it carries the transfer out.
    action.waitForNotify = waitForNotify;
    return Post(std::move(action)).operationResult;
}
ICallControl::OperationResult LocalCallChannelProxy::TransferToNameAddr(const RemoteId& target) {
    EvCallChannelAction action(CallChannelActionCode::TransferToNameAddr);
    // The target goes on as given, without the marking that TransferTo adds.
    action.target = target;
    return Post(std::move(action)).operationResult;
}
void LocalCallChannelProxy::Answer() { Post(CallChannelActionCode::Answer); }
void LocalCallChannelProxy::Hangup() { Post(CallChannelActionCode::Hangup); }
// Posts the same code as ResumeClick. Whether the call is held or resumed depends on the inner
// channel, not on which of the two was called.
void LocalCallChannelProxy::HoldClick() { Post(CallChannelActionCode::HoldToggle); }
void LocalCallChannelProxy::ResumeClick() { Post(CallChannelActionCode::HoldToggle); }
void LocalCallChannelProxy::TransferClick() { Post(CallChannelActionCode::TransferClick); }
void LocalCallChannelProxy::TransferCancelClick() {
    Post(CallChannelActionCode::TransferCancelClick);
}
void LocalCallChannelProxy::SilenceRingerClick() { Post(CallChannelActionCode::SilenceRinger); }
void LocalCallChannelProxy::UnsilenceRingerClick() { Post(CallChannelActionCode::UnsilenceRinger); }
void LocalCallChannelProxy::HeadsetAcceptCall() { Post(CallChannelActionCode::HeadsetAccept); }
void LocalCallChannelProxy::HeadsetTerminateCall() {
    Post(CallChannelActionCode::HeadsetTerminate);
}
void LocalCallChannelProxy::HeadsetHoldCall() { Post(CallChannelActionCode::HeadsetHold); }
void LocalCallChannelProxy::HeadsetResumeCall() { Post(CallChannelActionCode::HeadsetResume); }
void LocalCallChannelProxy::SetMicrophoneMute(bool mute) {
    EvCallChannelAction action(CallChannelActionCode::SetMicrophoneMute);
    action.boolArgument = mute;
    Post(std::move(action));
}
void LocalCallChannelProxy::SetRecording(bool on) {
    // Nothing is returned because a start may take long: in InNormalCall it can begin a move to
    // the recording server. The recording request signal tells how it ended.
    Post(on ? CallChannelActionCode::StartRecording : CallChannelActionCode::StopRecording);
}
void LocalCallChannelProxy::ParkClick() { Post(CallChannelActionCode::Park); }
void LocalCallChannelProxy::RequeueClick() { Post(CallChannelActionCode::Requeue); }
bool LocalCallChannelProxy::SendDtmf(int tone) {
    EvCallChannelAction action(CallChannelActionCode::SendDtmf);
    // The tone is handed on unchecked; judging it is left to whoever carries the action out.
    action.intArgument = tone;
    return Post(std::move(action)).boolResult;
}
bool LocalCallChannelProxy::StopSendAndPlayout() {
    return Post(EvCallChannelAction(CallChannelActionCode::StopSendAndPlayout)).boolResult;
}
bool LocalCallChannelProxy::RestoreSendAndPlayout() {
    return Post(EvCallChannelAction(CallChannelActionCode::RestoreSendAndPlayout)).boolResult;
}

// Answers of the current state; before the machine runs there is none.
namespace {

// Result is named by the caller and Query deduced from the lambda. The fallback has the same type
// as the answer, so callers cannot tell the two apart.
template <class Result, class Query>
Result Ask(LocalCallChannelProxyFsm& fsm, Query query, Result none) {
    ProxyState* state = fsm.Current();
    return state != nullptr ? query(*state) : none;
}

}  // namespace

// Writes one query method that takes no arguments. Type(None) turns the fallback into the return
// type, so a string literal becomes a std::wstring and NotAllowed an int.
#define DIALCRAFT_PROXY_QUERY(Type, Name, None)                         \
    Type LocalCallChannelProxy::Name() {                                \
        return Ask<Type>(                                               \
            *fsm_, [](ProxyState& s) { return s.Name(); }, Type(None)); \
    }
// The fallbacks promise nothing: the yes/no queries give false, and recording availability gives
// 2, which InNormalCall treats as not recordable.
DIALCRAFT_PROXY_QUERY(int, GetHoldState, NotAllowed)
DIALCRAFT_PROXY_QUERY(bool, IsCampOnCall, false)
DIALCRAFT_PROXY_QUERY(bool, IsHeldLocally, false)
DIALCRAFT_PROXY_QUERY(bool, IsIncomingUnanswered, false)
DIALCRAFT_PROXY_QUERY(bool, IsTerminated, false)
DIALCRAFT_PROXY_QUERY(std::wstring, GetStateText, L"--UNKNOWN--")
DIALCRAFT_PROXY_QUERY(bool, IsIncoming, false)
DIALCRAFT_PROXY_QUERY(bool, IsIdle, false)
DIALCRAFT_PROXY_QUERY(bool, CanAnswer, false)
DIALCRAFT_PROXY_QUERY(bool, CanHangup, false)
DIALCRAFT_PROXY_QUERY(bool, CanHold, false)
DIALCRAFT_PROXY_QUERY(bool, CanResume, false)
DIALCRAFT_PROXY_QUERY(bool, IsTransferring, false)
DIALCRAFT_PROXY_QUERY(bool, CanTransfer, false)
DIALCRAFT_PROXY_QUERY(bool, CanCompleteTransfer, false)
DIALCRAFT_PROXY_QUERY(bool, CanSilenceRinger, false)
DIALCRAFT_PROXY_QUERY(bool, HasTransferFailed, false)
DIALCRAFT_PROXY_QUERY(bool, HasIncomingRefer, false)
DIALCRAFT_PROXY_QUERY(ILocalCallChannel::State, GetState, kIdle)
DIALCRAFT_PROXY_QUERY(int, GetRecordingState, 0)
DIALCRAFT_PROXY_QUERY(int, GetRecordingAvailability, 2)
DIALCRAFT_PROXY_QUERY(bool, IsRecording, false)
DIALCRAFT_PROXY_QUERY(bool, GetParkState, false)
DIALCRAFT_PROXY_QUERY(bool, CanRequeue, false)
#undef DIALCRAFT_PROXY_QUERY

bool LocalCallChannelProxy::OwnsCallId(const std::wstring& callId) {
    // Written out by hand because the macro has no room for an argument. The state is asked, not
    // the current channel, as a call on the move can involve two inner channels.
    ProxyState* state = fsm_->Current();
    return state != nullptr && state->OwnsCallId(callId);
}

// Passed to the channel that carries the call now.
bool LocalCallChannelProxy::GetFailureInfo(CallFailureInfo& out) {
    // This group skips the state and does not test for null, so the machine must have a current
    // channel whenever one of these methods is called.
    return fsm_->CurrentChannel()->GetFailureInfo(out);
}
int LocalCallChannelProxy::GetTerminatedReason() {
    return fsm_->CurrentChannel()->GetTerminatedReason();
}
int LocalCallChannelProxy::GetCancelCause() { return fsm_->CurrentChannel()->GetCancelCause(); }
bool LocalCallChannelProxy::IsPresent() { return fsm_->CurrentChannel()->IsPresent(); }
std::shared_ptr<Session> LocalCallChannelProxy::GetSession() {
    // After a move this is the session of the new channel; a pointer kept from before still refers
    // to the old one.
    return fsm_->CurrentChannel()->GetSession();
}
bool LocalCallChannelProxy::GetAcdSupport(sip::NameAddr& out) {
    return fsm_->CurrentChannel()->GetAcdSupport(out);
}
bool LocalCallChannelProxy::IsMicrophoneMuted() {
    // Read from the current channel directly, whereas SetMicrophoneMute goes through the state,
    // which picks the channel.
    return fsm_->CurrentChannel()->IsMicrophoneMuted();
}
boost::posix_time::ptime LocalCallChannelProxy::GetStartTime() {
    // Belongs to the current channel and so may change with a move; GetDuration comes from the
    // machine instead.
    return fsm_->CurrentChannel()->GetStartTime();
}
VoiceChannel* LocalCallChannelProxy::GetVoiceChannel() {
    // A plain pointer without ownership. Fetch it again for each use, since the channel behind it
    // can be replaced.
    return fsm_->CurrentChannel()->GetVoiceChannel();
}
std::wstring LocalCallChannelProxy::GetSubject() { return fsm_->CurrentChannel()->GetSubject(); }
std::wstring LocalCallChannelProxy::GetCallInformation() {
    return fsm_->CurrentChannel()->GetCallInformation();
}
// Gives the id of the current channel, so it may differ before and after a move. OwnsCallId is the
// one to use for matching an id to the call.
std::wstring LocalCallChannelProxy::GetCallId() { return fsm_->CurrentChannel()->GetCallId(); }
bool LocalCallChannelProxy::IsConferenceCall() {
    return fsm_->CurrentChannel()->IsConferenceCall();
}
bool LocalCallChannelProxy::GetCampOnInfo(CampOnInfo& out) {
    return fsm_->CurrentChannel()->GetCampOnInfo(out);
}
void LocalCallChannelProxy::PlayAlertSoundInCall(const std::wstring& path) {
    fsm_->CurrentChannel()->PlayAlertSoundInCall(path);
}
const std::vector<DiversionInfo>& LocalCallChannelProxy::GetDiversions() const {
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    // Otherwise the reference points into the current channel and should not be kept beyond it.
    static const std::vector<DiversionInfo> kNone;
    // Not every channel has to implement ICallDiversions; for one that does not, the cast gives
    // null and the empty list is returned.
    const auto* diverted = dynamic_cast<const ICallDiversions*>(fsm_->CurrentChannel().get());
    return diverted != nullptr ? diverted->GetDiversions() : kNone;
}
// Goes straight to the current channel and not through Post, so the state has no say in it.
void LocalCallChannelProxy::Stop() { fsm_->CurrentChannel()->Stop(); }
// The inner channels cannot drop their dialogs unreported either.
void LocalCallChannelProxy::ForceStop() { throw ForceException(); }

// Kept by the machine from the call's creation.
std::wstring LocalCallChannelProxy::GetName() { return fsm_->GetName(); }
sip::NameAddr LocalCallChannelProxy::GetRemoteNameAddr() { return fsm_->GetRemoteNameAddr(); }
std::shared_ptr<IContact> LocalCallChannelProxy::GetRemoteContact() {
    return fsm_->GetRemoteContact();
}
boost::posix_time::time_duration LocalCallChannelProxy::GetDuration() {
    // The machine keeps the count that StartConversation begins, so a change of channel does not
    // set it back.
    return fsm_->GetDuration();
}

// The proxy's own signals.
ICallControl::Connection LocalCallChannelProxy::ConnectHoldSucceeded(const Slot& slot) {
    // The slot is tied to the proxy's signal, so a listener connects once and stays connected when
    // the inner channel changes. The returned handle must be kept for that long.
    return Keep(holdSucceeded_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectHoldFailed(const Slot& slot) {
    return Keep(holdFailed_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectUnholdSucceeded(const Slot& slot) {
    return Keep(unholdSucceeded_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectUnholdFailed(const Slot& slot) {
    return Keep(unholdFailed_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectTransferSucceeded(const Slot& slot) {
    return Keep(transferSucceeded_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectTransferFailed(const Slot& slot) {
    return Keep(transferFailed_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectTerminated(const TerminatedSlot& slot) {
    return Keep(terminated_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectOnStopped(std::function<void()> slot) {
    // This signal has no arguments, so a listener to several calls must bind into the slot which
    // call it belongs to.
    return Keep(stopped_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectAnswerRequested(const ChannelSlot& slot) {
    return Keep(answerRequested_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectStateChanged(const ChannelSlot& slot) {
    return Keep(stateChanged_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectLevelsChanged(const LevelsSlot& slot) {
    return Keep(levels_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectDurationChanged(const DurationSlot& slot) {
    return Keep(duration_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectTransferCompleted(
    const TransferCompletedSlot& slot) {
    return Keep(transferCompleted_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectSilentMicrophone(const FlagSlot& slot) {
    return Keep(silentMicrophone_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectHoldReminder(const ChannelSlot& slot) {
    return Keep(holdReminder_, slot);
}
ICallControl::Connection LocalCallChannelProxy::ConnectCallFailure(const TextSlot& slot) {
    return Keep(callFailure_, slot);
}
// Said by the channel that carries the call now; its signal comes back through this proxy.
void LocalCallChannelProxy::FireCallFailure(const std::wstring& text) {
    // The channel's signal travels through the connection handler and the current state back to
    // EmitCallFailure. Raising callFailure_ here as well would tell listeners twice.
    fsm_->CurrentChannel()->FireCallFailure(text);
}
ICallControl::Connection LocalCallChannelProxy::ConnectRecordingRequestDone(
    const RecordingRequestDoneSlot& slot) {
    return Keep(recordingDone_, slot);
}

// Every signal carries the proxy, never an inner channel.
void LocalCallChannelProxy::EmitRecordingRequestDone(bool start, bool succeeded, int code) {
    // The shared pointer made for the argument also keeps the proxy alive until all slots have
    // run, even if one of them drops the last outside reference. The other signals that pass
    // shared_from_this gain the same.
    recordingDone_(shared_from_this(), start, succeeded, code);
}
// The new state is not passed along; a listener asks the proxy, which asks the machine's current
// state.
void LocalCallChannelProxy::EmitStateChanged() { stateChanged_(shared_from_this()); }
void LocalCallChannelProxy::EmitLevelsChanged(int input, int output, int quality) {
    levels_(shared_from_this(), input, output, quality);
}
void LocalCallChannelProxy::EmitDurationChanged(const boost::posix_time::time_duration& d) {
    duration_(shared_from_this(), d);
}
void LocalCallChannelProxy::EmitTransferCompleted(long code, const std::wstring& destination) {
    transferCompleted_(shared_from_this(), code, destination);
}
void LocalCallChannelProxy::EmitSilentMicrophone(bool silent) {
    silentMicrophone_(shared_from_this(), silent);
}
void LocalCallChannelProxy::EmitHoldReminder() { holdReminder_(shared_from_this()); }
void LocalCallChannelProxy::EmitCallFailure(const std::wstring& text) {
    callFailure_(shared_from_this(), text);
}
// From here the signals hand out a plain reference, which adds no ownership: somebody else must
// hold the proxy while the slots run, and a slot must not store the reference.
void LocalCallChannelProxy::EmitHoldSucceeded() { holdSucceeded_(*this); }
void LocalCallChannelProxy::EmitHoldFailed() { holdFailed_(*this); }
void LocalCallChannelProxy::EmitUnholdSucceeded() { unholdSucceeded_(*this); }
void LocalCallChannelProxy::EmitUnholdFailed() { unholdFailed_(*this); }
void LocalCallChannelProxy::EmitTransferSucceeded() { transferSucceeded_(*this); }
void LocalCallChannelProxy::EmitTransferFailed() { transferFailed_(*this); }
void LocalCallChannelProxy::EmitTerminated(sip::TerminatedReason reason, int code) {
    terminated_(*this, reason, code);
}
// Carries neither a pointer nor a reference, so here too the proxy's life depends on its other
// owners.
void LocalCallChannelProxy::EmitStopped() { stopped_(); }
void LocalCallChannelProxy::EmitAnswerRequested() { answerRequested_(shared_from_this()); }

}  // namespace mdl
