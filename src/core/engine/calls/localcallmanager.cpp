/*
 * Keeps an account's local calls in one list and does the work that spans several of them:
 * admitting INVITEs, placing calls, holding and resuming, hanging up, and moving their audio to
 * other sound devices. An outgoing call is checked and then made by the state machine, while an
 * incoming one is assessed, answered with a refusal or turned into a request for the channel
 * factory, and then listed. A listed call leaves the list when it reports that it has stopped.
 * Calls share one voice engine, which the manager holds only weakly and makes on demand. Changes
 * that could alter the fate of the next INVITE are republished to the account's ringing gate, from
 * which the SIP stack thread can ring early. The manager's state belongs to one thread, which the
 * checks at the start of its methods enforce.
 */
#include "engine/calls/localcallmanager.h"

#include <stdexcept>
#include <utility>

#include "engine/calls/createchanneldata.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/icallchannelfactory.h"
#include "engine/calls/invitereader.h"
#include "engine/calls/localcallmanagerfsm.h"
#include "engine/calls/ringingadmission.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isecuritymanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/ringinggate.h"
#include "engine/media/gipsexception.h"
#include "engine/media/isoundsettings.h"
#include "engine/media/remotesdpcheck.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/telephonymonitor.h"
#include "sip_manager/ua/isessionfactory.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/warningcategory.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

namespace {

orlisk::LogChannel g_localCallManagerChannel(L"localcallmanager");

// Shared by every manager of the process, so call names never repeat.
unsigned long g_nextChannel = 0;

// The returned handle owns the subscription: when its last copy goes, the scoped connection
// disconnects the slot. A caller that drops the result at once therefore hears nothing.
template <class Signal, class Slot>
ILocalCallManager::Connection Keep(Signal& signal, const Slot& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

// Releases a held ringing gate when the admission ends, however it ends, once `publish` has
// given the gate the admission's outcome.
class GateRelease {
public:
    GateRelease(std::shared_ptr<RingingGate> gate, std::function<void()> publish)
        : gate_(std::move(gate)), publish_(std::move(publish)) {}
    // With a null gate the object does nothing at all, not even publish. Otherwise an exception
    // from publish_ has to be stopped here: leaving a destructor it would end the process, and the
    // gate would stay held.
    ~GateRelease() {
        if (!gate_) return;
        try {
            publish_();
        }
        ORLISK_CATCH_ALL
        gate_->Release();
    }
    // A copy would publish and release the same gate a second time.
    GateRelease(const GateRelease&) = delete;
    GateRelease& operator=(const GateRelease&) = delete;

private:
    std::shared_ptr<RingingGate> gate_;
    std::function<void()> publish_;
};

// A call in one of these states may still be listed, because it leaves the list only once it has
// stopped. Code that counts or reports live calls has to filter with this.
bool IsEnded(ILocalCallChannel::State state) {
    return state == ILocalCallChannel::kFailed || state == ILocalCallChannel::kDisconnected ||
           state == ILocalCallChannel::kTerminated;
}

}  // namespace

struct LocalCallManager::Signals {
    boost::signals2::signal<void(const ChannelPtr&)> created, terminated, stateChanged;
    boost::signals2::signal<void(const sip::SipMessage&, std::shared_ptr<Session>)> screenSharing;
    boost::signals2::signal<void(bool)> holdResult, unholdResult;
};

// sessionFactory and soundSettings may be null. Without the first no INVITE arrives and
// GetSessionFactory throws; without the second the checks for sound devices are passed over and
// device changes are not followed. alertHandler and factory are used unchecked when a call comes
// in, so they must be set if there is a session factory.
LocalCallManager::LocalCallManager(IUserAccount& account,
                                   std::shared_ptr<IAlertHandler> alertHandler,
                                   ISessionFactory* sessionFactory, ISoundSettings* soundSettings,
                                   std::shared_ptr<ICallChannelFactory> factory,
                                   VoiceEngineMaker makeVoiceEngine)
    : account_(account),
      alertHandler_(std::move(alertHandler)),
      factory_(std::move(factory)),
      makeVoiceEngine_(std::move(makeVoiceEngine)),
      signals_(std::make_unique<Signals>()),
      sessionFactory_(sessionFactory),
      telephonyMonitor_(telephony::CreateTelephonyMonitor()),
      soundSettings_(soundSettings),
      fsm_(std::make_unique<LocalCallManagerFsm>(*this)) {
    // Connected for the manager's whole life, so that an INVITE while it is stopped is refused
    // with 503 instead of being left unanswered.
    if (sessionFactory_ != nullptr) {
        // The slot captures a bare this, so the connection must be cut before the members that
        // CreateIncoming uses are destroyed. The destructor does so ahead of its other teardown.
        newSession_ = sessionFactory_->ConnectNewSession(
            [this](const sip::SipMessage& invite, std::shared_ptr<Session> session) {
                CreateIncoming(invite, std::move(session));
            });
    }
    if (!makeVoiceEngine_) {
        // The remote settings are read each time an engine is made, not once here, so an engine
        // made later starts from the settings then in force. The local pointer keeps them alive
        // while the engine's constructor uses the raw one.
        makeVoiceEngine_ = [this] {
            const auto remote = account_.GetRemoteSettingsManager()->GetRemoteSettings();
            return std::make_shared<VoiceEngine>(account_.GetSettingsManager(), remote.get());
        };
    }
}

// The order matters. Dropping lifetime_ first turns the makers handed out by CallVoiceEngineMaker
// into ones that return null, and cutting newSession_ keeps new INVITEs out while the rest is
// taken down.
LocalCallManager::~LocalCallManager() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    lifetime_.reset();
    newSession_.disconnect();
    meet_.reset();
    // The machines' exit work still finds the lists and signals.
    retiredFsmTimer_.reset();
    retiredFsm_.reset();
    // unique_ptr::reset clears the pointer before it deletes the object. A refresh of the ringing
    // gate raised by the machine's exit work thus finds fsm_ null, and AssessIncoming answers
    // kStopped instead of questioning a machine that is being destroyed.
    fsm_.reset();
    // Last, over whatever that exit work published: no INVITE rings for a manager gone.
    PublishRinging(false);
}

// The first name in a process is "0", the next "1". The counter moves as the name is handed out,
// so a name is used up even if no call comes of it.
std::wstring LocalCallManager::TakeChannelName() { return std::to_wstring(g_nextChannel++); }

ILocalCallManager::ChannelPtr LocalCallManager::CreateOutgoing(const sip::NameAddr& target,
                                                               bool holdOthers) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    CreateChannelData data;
    data.target = target;
    data.holdOthers = holdOthers;
    return CreateOutgoingCall(std::move(data));
}

ILocalCallManager::ChannelPtr LocalCallManager::CreateOutgoing(const sip::NameAddr& target,
                                                               const ReplaceCallInfo* replace,
                                                               bool startAtOnce, int direction,
                                                               AnswerMode answerMode,
                                                               bool holdOthers) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // The direction comes in as a plain int and is checked before the cast, so that a number
    // outside the enum's range never gets into the call data. Such a request returns null without
    // the log line that the refusals in CreateOutgoingCall write.
    if (direction < kRtpSendOnly || direction > kRtpInactive) return nullptr;
    CreateChannelData data;
    data.target = target;
    // Copied, so the caller's object need not outlive this method. A null pointer leaves the field
    // at its default.
    if (replace != nullptr) data.replace = *replace;
    data.startAtOnce = startAtOnce;
    data.direction = static_cast<RtpDirection>(direction);
    data.answerMode = answerMode;
    data.holdOthers = holdOthers;
    return CreateOutgoingCall(std::move(data));
}

ILocalCallManager::ChannelPtr LocalCallManager::CreateConferenceCall(
    const sip::NameAddr& target, const ReplaceCallInfo* replace) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    CreateChannelData data;
    data.target = target;
    if (replace != nullptr) data.replace = *replace;
    data.conferenceCall = true;
    return CreateOutgoingCall(std::move(data));
}

// Shared end of the overloads that place a call. The checks run in order: started, voice engine,
// other calls. The engine is therefore made and its devices set even for a call that is then
// refused because another is being set up. The engine travels in data as a strong pointer, which
// matters because the manager itself keeps only a weak one.
ILocalCallManager::ChannelPtr LocalCallManager::CreateOutgoingCall(CreateChannelData data) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // Converted up front, since data has been moved away by the time the last refusal may need to
    // name the target.
    const std::wstring target = orlisk::Utf8ToWideString(data.target.uri().toString());
    const auto refuse = [&target](const wchar_t* why) -> ChannelPtr {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::warning)
            << L"LocalCallManager::CreateOutgoingCall: no call to " << target << L": " << why;
        return nullptr;
    };
    if (!IsStarted()) return refuse(L"the manager is not started");
    data.voiceEngine = EnsureVoiceEngine();
    if (!data.voiceEngine) return refuse(L"no voice engine");
    SetSoundDevicesLogged(L"");
    if (!GetOutgoingCallState())
        return refuse(L"another call is being set up, or calls are being held or resumed");
    // Making the call can take the machine out of idle, and GetIncomingCallState depends on that.
    // The ringing gate is therefore refreshed whether or not a call came out of it.
    ChannelPtr channel = fsm_->CreateChannel(std::make_shared<CreateChannelData>(std::move(data)));
    RefreshRinging();
    if (!channel) return refuse(L"the creation machine made no call");
    return channel;
}

// A snapshot of strong pointers. Loops that make calls do something should run over this and not
// over calls_, because a call that ends on the way removes itself from the list and would
// invalidate the iterator.
std::vector<ILocalCallManager::ChannelPtr> LocalCallManager::GetCalls() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::vector<ChannelPtr> calls;
    for (const auto& [name, call] : calls_) calls.push_back(call);
    return calls;
}

void LocalCallManager::SendDtmf(int tone) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // A call that is not connected refuses the tone itself. The voice engine refuses one while
    // the call's previous tone still plays: that key is lost, the other calls still get it.
    for (const auto& call : GetCalls()) {
        try {
            call->SendDtmf(tone);
        } catch (const GipsException& error) {
            ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::warning)
                << L"LocalCallManager::SendDtmf: " << call->GetName() << L" refused tone " << tone
                << L": " << error.what() << L" (" << error.Code() << L")";
        }
    }
}

std::vector<ILocalCallManager::ChannelPtr> LocalCallManager::GetRingingCalls() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::vector<ChannelPtr> calls;
    for (const auto& [name, call] : calls_)
        if (call->IsIncomingUnanswered()) calls.push_back(call);
    return calls;
}

// Two passes, so that a connected call wins over a held one wherever they stand in the list: with
// "0" on hold and "1" connected the answer is "1". Calls that are ringing, being set up or in the
// middle of being held are not returned, so null does not mean that the list is empty.
ILocalCallManager::ChannelPtr LocalCallManager::GetActiveCall() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& [name, call] : calls_)
        if (call->GetState() == ILocalCallChannel::kConnected) return call;
    for (const auto& [name, call] : calls_)
        if (call->GetState() == ILocalCallChannel::kOnHold) return call;
    return nullptr;
}

ILocalCallManager::ChannelPtr LocalCallManager::GetCall(const std::wstring& name) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const auto it = calls_.find(name);
    return it == calls_.end() ? nullptr : it->second;
}

// Counts the calls that are neither held locally nor over, an unanswered incoming call included.
// With one call connected, one held locally and one disconnected, the trace line says 3 and the
// result is 1. An entry that is not an ILocalCallChannel has no state to ask for and counts as
// live.
unsigned LocalCallManager::GetNonHoldedCallsCount() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const auto holdable = GetHoldableCalls();
    ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
        << L"LocalCallManager::GetNonHoldedCallsCount. Ongoing call count: " << holdable.size();
    unsigned count = 0;
    for (const auto& call : holdable) {
        if (call->IsHeldLocally()) continue;
        auto* channel = dynamic_cast<ILocalCallChannel*>(call.get());
        if (channel == nullptr || !IsEnded(channel->GetState())) ++count;
    }
    return count;
}

// An outgoing call being set up cannot be held: a second one would leave it unanswerable. A call
// that has ended cannot be held either, but it is over: it waits only to leave the list.
bool LocalCallManager::GetOutgoingCallState() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& call : GetHoldableCalls()) {
        if (call->IsTerminated()) continue;
        // An incoming call that is still ringing does not stand in the way of placing a call, even
        // though it cannot be held. Once the calls allow it, the machine must also be idle, that
        // is, not still busy with an earlier creation, hold or resume.
        if (call->GetHoldState() == ICallControl::NotAllowed && !call->IsIncomingUnanswered())
            return false;
    }
    return fsm_->IsIdle();
}

// Asked several times while each incoming call is admitted: it reads the calls in place.
bool LocalCallManager::GetIncomingCallState() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& [name, call] : calls_) {
        // Conference calls and calls that are over never block an INVITE. Unlike in
        // GetOutgoingCallState, an unanswered incoming call does, so while one call rings the next
        // is assessed as busy.
        if (call->IsConferenceCall() || call->IsTerminated()) continue;
        if (call->GetHoldState() == ICallControl::NotAllowed || call->IsIncomingUnanswered())
            return false;
    }
    return fsm_->IsIdle();
}

// Holds each listed call except the named one, conference calls included. The list is rebuilt from
// scratch and must be complete before the machine is told to start; its strong pointers keep the
// calls alive even if they leave calls_ meanwhile. The outcome reaches the machine through
// OnHoldResult.
void LocalCallManager::HoldCalls(const std::wstring& name) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    holdList_.clear();
    for (const auto& [key, call] : calls_) {
        if (key == name) continue;
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
            << L"LocalCallManager::HoldCalls, will hold: " << call.get();
        holdList_.push_back(call);
    }
    fsm_->HoldChannels();
    RefreshRinging();
}

// Mirror of HoldCalls with a list of its own, so that preparing a resume leaves the list of the
// last hold untouched. The outcome reaches the machine through OnUnholdResult.
void LocalCallManager::UnholdCalls(const std::wstring& name) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    unholdList_.clear();
    for (const auto& [key, call] : calls_) {
        if (key == name) continue;
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
            << L"LocalCallManager::UnholdCalls, will unhold: " << call.get();
        unholdList_.push_back(call);
    }
    fsm_->UnholdChannels();
    RefreshRinging();
}

// Swaps the state machine for a fresh one before hanging up, so that a creation, hold or resume
// still under way in the old one cannot block what comes next.
void LocalCallManager::HangupAllCalls() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // Called from inside the machine's own work (an observer of its signals), the old machine
    // finishes that work before it goes.
    if (fsm_->IsProcessing()) {
        // Moving the machine out leaves fsm_ null until the new one is in place. AssessIncoming
        // tests for that, so a refresh of the gate in between publishes that nothing may ring.
        retiredFsm_ = std::move(fsm_);
        retiredFsmTimer_ = std::make_unique<AsyncExec>(
            [this] {
                // The check is repeated because the old machine may still be at work when the turn
                // comes, for example if its work runs a nested message loop. It then stays in
                // retiredFsm_ and is not destroyed under its own feet.
                if (retiredFsm_ && !retiredFsm_->IsProcessing()) retiredFsm_.reset();
            },
            AsyncExec::kNextTurn);
    }
    // If the old machine was not retired above, it is destroyed by this assignment, after fsm_
    // already points to the new one.
    fsm_ = std::make_unique<LocalCallManagerFsm>(*this);
    fsm_->Initiate();
    // Runs over a copy, because a call may leave calls_ while it is being hung up.
    // GetHoldableCalls leaves conference calls out, so they get no hang-up from here.
    for (const auto& call : GetHoldableCalls()) call->HangupClick();
    RefreshRinging();
}

// The calls are collected before any of them is told, since FireCallFailure runs code that may
// change calls_. Calls already over are left out, so they are not reported as lost after they
// ended in their own way.
void LocalCallManager::DropAllCalls() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::vector<ChannelPtr> going;
    for (const auto& [name, call] : calls_)
        if (!IsEnded(call->GetState())) going.push_back(call);
    // Said before the hang-up, which ends each call as if the user had ended it.
    for (const auto& call : going)
        call->FireCallFailure(L"The call was lost: the connection to the server was lost");
    HangupAllCalls();
}

// A Call-ID belongs to this manager if a listed call, a recording or the ad-hoc conference knows
// it. The recording manager and the conference are optional, and a missing one simply counts as
// no.
bool LocalCallManager::OwnsCallId(const std::wstring& callId) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& [name, call] : calls_)
        if (call->OwnsCallId(callId)) return true;
    if (recordings_ && recordings_->IsRecordingCallId(callId)) return true;
    return meet_ && meet_->HasCallId(callId);
}

void LocalCallManager::SetAdHocConfChannel(std::shared_ptr<adhocconf::IAdHocConfChannel> meet) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    meet_ = std::move(meet);
}

std::shared_ptr<adhocconf::IAdHocConfChannel> LocalCallManager::GetAdHocConfChannel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return meet_;
}

void LocalCallManager::SetRecordingManager(std::unique_ptr<ICallRecordingManager> recordings) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    recordings_ = std::move(recordings);
}

ILocalCallManager::Connection LocalCallManager::ConnectCallCreated(const CallSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return Keep(signals_->created, slot);
}
ILocalCallManager::Connection LocalCallManager::ConnectScreenSharingInvite(const InviteSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return Keep(signals_->screenSharing, slot);
}
ILocalCallManager::Connection LocalCallManager::ConnectCallTerminated(const CallSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return Keep(signals_->terminated, slot);
}
ILocalCallManager::Connection LocalCallManager::ConnectCallStateChanged(const CallSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return Keep(signals_->stateChanged, slot);
}
// Returns a plain connection, unlike the handles from Keep: dropping it does not disconnect the
// slot. A subscriber that can go away before the manager must disconnect it or wrap it in a scoped
// connection. The same holds for ConnectUnholdResult.
boost::signals2::connection LocalCallManager::ConnectHoldResult(const ResultSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return signals_->holdResult.connect(slot);
}
boost::signals2::connection LocalCallManager::ConnectUnholdResult(const ResultSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return signals_->unholdResult.connect(slot);
}

// The ad-hoc conference's own call joins this list once conferences exist.
std::vector<std::shared_ptr<ICallControl>> LocalCallManager::GetHoldableCalls() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return GetOwnCalls();
}

std::vector<std::shared_ptr<ICallControl>> LocalCallManager::GetOwnCalls() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::vector<std::shared_ptr<ICallControl>> calls;
    for (const auto& [name, call] : calls_)
        if (!call->IsConferenceCall()) calls.push_back(call);
    return calls;
}

ISessionFactory& LocalCallManager::GetSessionFactory() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sessionFactory_ == nullptr) {
        throw std::logic_error("the local call manager was made without a session factory");
    }
    return *sessionFactory_;
}

// The created signal comes last. By then the call can be found by name, its state changes are
// followed, it is registered as a stoppable and the gate already takes it into account, so a slot
// may look it up, or even end it, at once.
void LocalCallManager::AddChannel(const ChannelPtr& channel) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring name = channel->GetName();
    calls_[name] = channel;
    const std::weak_ptr<ILocalCallChannel> weak = channel;
    stateConnections_[name] = channel->ConnectStateChanged(
        [this](const ChannelPtr& changed) { FireOnCallStateChanged(changed); });
    ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
        << L"LocalCallManager::AddChannel: Added: " << channel.get() << L". Id: " << name
        << L". CallId: " << channel->GetCallId();
    AddStoppable(std::static_pointer_cast<IStoppable>(channel));
    RefreshRinging();
    FireOnCallCreated(weak);
}

void LocalCallManager::RemoveChannel(const std::wstring& listedName) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // A copy: the name given may be the list's own key, which the erase below frees.
    const std::wstring name = listedName;
    const auto it = calls_.find(name);
    if (it != calls_.end()) {
        // Once erased from the list the call may have no other owner. This pointer keeps it alive
        // until the terminated signal has been delivered; FireOnCallTerminated takes only a weak
        // pointer, which would otherwise lock to null.
        const ChannelPtr removed = it->second;
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace) << L"Removing: " << name;
        calls_.erase(it);
        RefreshRinging();
        FireOnCallTerminated(removed);
    }
    stateConnections_.erase(name);
}

void LocalCallManager::OnStoppableStopped(IStoppable& stoppable) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // Stoppables that are not calls are ignored here.
    auto* channel = dynamic_cast<ILocalCallChannel*>(&stoppable);
    if (channel == nullptr) return;
    // Removed by identity: a later call may have taken the name of one no longer listed.
    const auto it = calls_.find(channel->GetName());
    if (it != calls_.end() && it->second.get() == channel) RemoveChannel(it->first);
}

// A throwing slot ends the emission, so slots connected after it miss this signal. The exception
// is caught here so that the call, which is already listed, does not have its creation unwound by
// an observer.
void LocalCallManager::FireOnCallCreated(const std::weak_ptr<ILocalCallChannel>& channel) {
    try {
        signals_->created(channel.lock());
    }
    ORLISK_CATCH_ALL
}

// The gate is brought up to date before the observers run, so that neither a slow nor a throwing
// slot leaves an outdated admission published.
void LocalCallManager::FireOnCallStateChanged(const ChannelPtr& channel) {
    RefreshRinging();
    try {
        signals_->stateChanged(channel);
    }
    ORLISK_CATCH_ALL
}

// Nothing may escape from here: RemoveChannel still has to drop the call's state connection after
// the signal. An exception not derived from std::exception gets an extra log line, because its
// diagnostic text may say little.
void LocalCallManager::FireOnCallTerminated(const std::weak_ptr<ILocalCallChannel>& channel) {
    try {
        signals_->terminated(channel.lock());
    } catch (const std::exception&) {
        orlisk::LogCaughtException(boost::current_exception_diagnostic_information(true), __LINE__,
                                   __FILE__, __PRETTY_FUNCTION__);
    } catch (...) {
        orlisk::LogCaughtException(boost::current_exception_diagnostic_information(true), __LINE__,
                                   __FILE__, __PRETTY_FUNCTION__);
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
            << L"A handler threw an exception in FireOnCallTerminated";
    }
}

void LocalCallManager::FireHoldResult(bool succeeded) { signals_->holdResult(succeeded); }

void LocalCallManager::FireUnholdResult(bool succeeded) { signals_->unholdResult(succeeded); }

// The result can bring the machine back to idle, and only then may new calls be admitted again;
// hence the refresh after the machine has taken it in.
void LocalCallManager::OnHoldResult(bool succeeded) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    fsm_->HoldingResult(succeeded);
    RefreshRinging();
}

void LocalCallManager::OnUnholdResult(bool succeeded) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    fsm_->UnholdingResult(succeeded);
    RefreshRinging();
}

std::shared_ptr<VoiceEngine> LocalCallManager::GetVoiceEngine() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return EnsureVoiceEngine();
}

// Returns the live engine if some call or other user still holds one, even when the sound devices
// have gone since. Otherwise it needs sound devices and makes a new one. Missing devices give null
// without touching the flags. A GipsException sets voiceEngineFailed_, which stops early ringing,
// and clears voiceEngineProven_, which stops CreateIncoming from putting the engine off. A failure
// is not final: the next request tries again, and success turns both flags round.
std::shared_ptr<VoiceEngine> LocalCallManager::EnsureVoiceEngine() {
    if (auto engine = voiceEngine_.lock()) return engine;
    if (soundSettings_ != nullptr && !soundSettings_->GetSoundExists()) return nullptr;
    try {
        auto engine = makeVoiceEngine_();
        voiceEngine_ = engine;
        voiceEngineFailed_ = false;
        voiceEngineProven_ = true;
        return engine;
    } catch (const GipsException& e) {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
            << L"LocalCallManager::EnsureVoiceEngine: Can't create voice engine: " << e.Code();
        voiceEngineFailed_ = true;
        voiceEngineProven_ = false;
        return nullptr;
    }
}

// Gives a call the means to get its engine later, when it is answered. The maker may outlive the
// manager, so it tests the weak pointer before it touches any member, the thread checker included.
// The devices are set again because they may have changed since the call began to ring.
LocalCallManager::VoiceEngineMaker LocalCallManager::CallVoiceEngineMaker() {
    return [this, alive = std::weak_ptr<const bool>(lifetime_)]() -> std::shared_ptr<VoiceEngine> {
        if (alive.expired()) return nullptr;
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        auto engine = EnsureVoiceEngine();
        if (engine) SetSoundDevicesLogged(L"LocalCallManager::CallVoiceEngineMaker: ");
        return engine;
    };
}

// Stops the audio of all calls, switches the devices and restarts what was running. Without a live
// engine there is nothing to switch, and the next one gets its devices when a call needs it. A
// call that was playing but not sending has playing true and sending false, so it comes back
// without its microphone being opened.
void LocalCallManager::DoSetSoundDevices() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const auto engine = voiceEngine_.lock();
    if (!engine || soundSettings_ == nullptr) return;
    // What each call's audio was doing, to restart exactly that.
    struct Paused {
        ChannelPtr call;
        bool sending = false;
        bool playing = false;
    };
    std::vector<Paused> paused;
    for (const auto& [name, call] : calls_) {
        VoiceChannel* voice = call->GetVoiceChannel();
        if (voice == nullptr) continue;
        Paused entry{call, voice->IsSending(), voice->IsPlaying()};
        // A call that cannot be paused is logged and still put on the list, because one of its two
        // directions may have stopped before the error and has to be started again.
        try {
            if (entry.sending) voice->StopSend();
            if (entry.playing) voice->StopPlayout();
        } catch (const GipsException& e) {
            ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
                << L"LocalCallManager::DoSetSoundDevices, Can't PauseChannel. Error=" << e.Code();
        }
        paused.push_back(std::move(entry));
    }
    engine->SetSoundDevices(soundSettings_->GetSoundDeviceIndices(),
                            soundSettings_->GetSoundDeviceNames());
    for (const auto& entry : paused) {
        // Asked for again instead of kept from the first loop, since the call may no longer have a
        // voice channel. Playout, stopped last, is started first.
        VoiceChannel* voice = entry.call->GetVoiceChannel();
        if (voice == nullptr) continue;
        try {
            if (entry.playing) voice->StartPlayout();
            if (entry.sending) voice->StartSend();
        } catch (const GipsException& e) {
            ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
                << L"LocalCallManager::DoSetSoundDevices, Can't ResumeChannel. Error=" << e.Code();
        }
    }
}

// For callers whose own work should go on when the devices cannot be set, such as placing or
// admitting a call: the error goes to the log, prefixed with context, and no further.
void LocalCallManager::SetSoundDevicesLogged(const wchar_t* context) {
    try {
        DoSetSoundDevices();
    } catch (const GipsException& e) {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
            << context << L"Can't DoSetSoundDevices. Error=" << e.Code() << L", Message="
            << e.what();
    }
}

// Whether sound devices exist decides whether a call may ring early, so the gate is refreshed even
// if setting the devices failed.
void LocalCallManager::OnSoundDevicesChanged() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    SetSoundDevicesLogged(L"LocalCallManager::OnSoundDevicesChanged, ");
    RefreshRinging();
}

// Each call has its own try block, so one that cannot be muted does not keep the rest from being
// muted.
void LocalCallManager::OnMicMuteStateChanged(bool mute) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& call : GetCalls()) {
        try {
            call->SetMicrophoneMute(mute);
        } catch (const GipsException& e) {
            ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
                << L"LocalCallManager::OnMicMuteStateChanged, Can't MuteMic on local call channel: "
                << e.Code() << L", " << e.what();
        }
    }
}

// Makes way for a call on the system's telephone. It acts on a single call: the connected one,
// else one on hold, else one whose hold is still in progress. With a connected call, OffHook leads
// to HoldClick; the later Idle finds it held and leads to ResumeClick.
void LocalCallManager::OnTelephonyCallStateChanged(const telephony::TelephonyCallState& state) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ChannelPtr call = GetActiveCall();
    if (!call) {
        for (const auto& [name, listed] : calls_) {
            if (listed->GetState() == ILocalCallChannel::kHolding) {
                call = listed;
                break;
            }
        }
    }
    if (!call) {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
            << L"LocalCallManager::OnTelephonyCallStateChanged: No action";
        return;
    }
    ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
        << L"LocalCallManager::OnTelephonyCallStateChanged: State: " << static_cast<int>(state);
    switch (state) {
        case telephony::Idle:
            // The telephone call can be over before our hold has completed, so a call still in
            // kHolding is resumed too. Otherwise it would end up on hold with nothing left to
            // resume it.
            if (call->IsHeldLocally() || call->GetState() == ILocalCallChannel::kHolding)
                call->ResumeClick();
            break;
        case telephony::Ringing:
        case telephony::OffHook:
            // Ringing is usually followed by OffHook for the same telephone call; once the call is
            // held, the second event changes nothing.
            if (!call->IsHeldLocally()) call->HoldClick();
            break;
        default:
            ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::trace)
                << L"LocalCallManager::OnTelephonyCallStateChanged: State: NOT IMPLEMENTED";
    }
}

// Incoming admission. Every refusal is a final response on the INVITE (RFC 3261 21.4-21.6); a
// call that gets past them has had 183 first and rings from here on.
void LocalCallManager::CreateIncoming(const sip::SipMessage& invite,
                                      std::shared_ptr<Session> session) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!session) return;
    // One session factory serves every account of the engine: another account's call is left to
    // that account's manager.
    const auto profile = account_.GetUserProfile();
    const auto dialogSet = session->GetAppDialogSetHandle();
    // Profiles are compared by identity, and no response is sent, because that is up to the other
    // manager. If either the account's profile or the dialog set is missing, the INVITE is taken
    // as this account's own.
    if (profile && dialogSet.isValid() && dialogSet->getUserProfile() != profile) return;
    // Rung on the SIP stack thread: the caller has its 183 and 180 already, and the account's
    // ringing gate stays held until this admission is over and published.
    const bool rangEarly = session->RangEarly();
    // Declared ahead of every refusal below, so each way out, exceptions included, refreshes the
    // admission and then releases the gate. For an accepted call this happens after AddChannel, so
    // what is published already counts the new call. If the call did not ring early, the gate is
    // null and this does nothing.
    const GateRelease release(rangEarly ? account_.GetRingingGate() : nullptr,
                              [this] { RefreshRinging(); });
    // The same assessment the early ringing was published from.
    const IncomingAdmission admission = AssessIncoming(IsStarted());
    // Only kStopped is answered here. Busy and limit are acted on further down, so an INVITE for
    // screen sharing is passed on even while another call blocks new ones, and an offer with
    // impossible media gets 488, not 486.
    if (admission.refusal == IncomingAdmission::Refusal::kStopped) {
        RejectInvite(*session, 503);
        return;
    }
    if (!rangEarly) session->Provisional(183);
    // The session is handed to the subscribers and no call is listed for it. Without a subscriber
    // the INVITE goes on as an ordinary call.
    if (!signals_->screenSharing.empty() &&
        InviteReader::Requires(invite, "x-orlisk-screensharing")) {
        signals_->screenSharing(invite, session);
        return;
    }
    // A ringing call needs no media: the engine is made when it is answered, once an engine has
    // been made (the first call's proves that one can be) and the sound devices are there. An
    // intercom call mutes its microphone at once, and a call beside a running one shares its
    // engine.
    const bool intercom = InviteReader::IsIntercom(invite);
    const bool soundMissing = soundSettings_ != nullptr && !soundSettings_->GetSoundExists();
    std::shared_ptr<VoiceEngine> engine = voiceEngine_.lock();
    // While voiceEngineProven_ is false, the first call makes its engine here. Once that engine
    // has gone, a later ordinary call with sound devices present skips this block and goes on with
    // a null engine. With no sound devices EnsureVoiceEngine returns null, and the caller gets 488
    // with a warning.
    if (!engine && (soundMissing || !voiceEngineProven_ || intercom)) {
        engine = EnsureVoiceEngine();
        if (!engine) {
            RejectInvite(*session, 488, true);
            return;
        }
    }
    if (engine) SetSoundDevicesLogged(L"");
    const std::shared_ptr<const CodecNegotiator> ringing = RingingNegotiator(engine);
    std::optional<CodecNegotiator> negotiator;
    // The call gets a copy of its own, because the cached negotiator is replaced when the remote
    // settings or the engine change, while this call may still be ringing.
    if (!engine) negotiator = *ringing;
    const PreferedRTPEncryptionLevel level = GetEncryptionLevel();
    // An INVITE may carry no SDP, leaving the offer to the answering side. The cast then gives
    // null and there is nothing to check yet.
    if (const auto* offer = dynamic_cast<const sip::SdpContents*>(invite.getContents())) {
        if (CheckRemoteSdp(*offer, std::nullopt) || !ringing->IsMediaPossible(*offer, level)) {
            ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::warning) << L"media is not possible";
            RejectInvite(*session, 488);
            return;
        }
    }
    if (admission.refusal == IncomingAdmission::Refusal::kBusy) {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::debug)
            << L"GetIncomingCallState returned false";
        RejectInvite(*session, 486);
        return;
    }
    IncomingCallRequest request;
    request.manager = this;
    request.caller = invite.header(sip::h_From);
    InviteReader::ReadDiversions(invite, request.diversions);
    InviteReader::ReadSubject(invite, request.subject);
    // The account's domain; the domain the call was addressed to for an account without SIP
    // identity of its own.
    request.acdSupport =
        InviteReader::ReadAcdSupport(invite, profile ? profile->getDefaultFrom().uri().host()
                                                     : invite.header(sip::h_To).uri().host());
    const bool limitReached = admission.refusal == IncomingAdmission::Refusal::kLimitReached;
    ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::debug)
        << L"IsIncomingCallLimitReached=" << (limitReached ? 1 : 0);
    if (limitReached) {
        RejectInvite(*session, 486);
        return;
    }
    request.intercom = intercom;
    if (request.intercom) {
        // An intercom call is taken only when no other call is active.
        for (const auto& call : GetHoldableCalls()) {
            // Active means not held locally: beside a call on local hold the intercom call goes
            // through, beside a connected one it is refused with 486.
            if (!call->IsHeldLocally()) {
                RejectInvite(*session, 486);
                return;
            }
        }
    }
    request.autoAnswerDelayMs =
        InviteReader::AutoAnswerDelay(invite, request.intercom, admission.answerPolicy);
    // Taken after the last refusal, so refused INVITEs use up no names.
    request.name = TakeChannelName();
    request.voiceEngine = engine;
    // The request carries either a ready engine or the means to do without one for now: a maker
    // for the moment of answering, and the negotiator to work with until then.
    if (!engine) {
        request.makeVoiceEngine = CallVoiceEngineMaker();
        request.negotiator = std::move(negotiator);
    }
    request.alertHandler = alertHandler_;
    request.session = session;
    request.encryption = level;
    ChannelPtr channel;
    // A channel that fails on the voice engine must not leave the INVITE open, so the session is
    // rejected with 500. Other exceptions pass through, and GateRelease still releases the gate.
    try {
        channel = factory_->CreateIncoming(request);
    } catch (const GipsException& e) {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::error)
            << (request.intercom ? L"Can't create IntercomCallChannel. Caught GipsException: "
                                 : L"Can't create LocalCallChannel. Caught GipsException: ")
            << e.what() << L", " << e.Code();
        RejectInvite(*session, 500);
        return;
    }
    // The identity the server asserts (P-Asserted-Identity) names the caller over its From.
    try {
        if (const auto party = channel->GetRemoteContact()) {
            party->GetContact()->UpdateFromMessage(invite);
        }
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(g_localCallManagerChannel, orlisk::sev::info)
            << L"Caller kept as From: " << e.what();
    }
    if (account_.GetSettingsManager()->GetInt(L"/general/popup-incoming-call", 1) == 1)
        alertHandler_->ShowMainWindow(true);
    alertHandler_->RequestAttention();
    // Listed only now, so that the observers of the created signal see the call with its caller
    // already updated from the message.
    AddChannel(channel);
}

void LocalCallManager::RejectInvite(Session& session, int code, bool voiceEngineWarning) {
    if (!voiceEngineWarning) {
        session.Reject(code, nullptr);
        return;
    }
    // RFC 3261 20.43: 399 is a miscellaneous warning; the agent is a single token.
    sip::WarningCategory warning;
    warning.code() = 399;
    warning.hostname() = "Orlisk-Dialcraft+";
    warning.text() = "Can't instantiate voice engine. Check sound devices.";
    session.Reject(code, &warning);
}

// Decides whether an INVITE could be taken, by the first reason that applies: stopped, then busy,
// then the limit. The state is passed in and not asked for, because DoStart and DoStop publish
// while the change is still in progress. The answer policy is filled in even for a refusal;
// without remote settings headerAnswerMode is false.
IncomingAdmission LocalCallManager::AssessIncoming(bool started) {
    IncomingAdmission admission;
    if (!started || !fsm_) {
        admission.refusal = IncomingAdmission::Refusal::kStopped;
    } else if (!GetIncomingCallState()) {
        admission.refusal = IncomingAdmission::Refusal::kBusy;
    } else if (IsIncomingCallLimitReached()) {
        admission.refusal = IncomingAdmission::Refusal::kLimitReached;
    }
    admission.answerPolicy.userAutoAnswer =
        account_.GetSettingsManager()->GetInt(L"/general/auto-answer", 0) == 1;
    const auto remote = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    admission.answerPolicy.headerAnswerMode = remote && remote->GetHeaderAnswerMode(false);
    return admission;
}

// Zero, the default, and negative values mean no limit. With a limit of 2 and GetCallsCount() at 2
// the next call is refused; at 1 it is still let in.
bool LocalCallManager::IsIncomingCallLimitReached() {
    const int limit = account_.GetSettingsManager()->GetInt(L"/general/incoming-calls-limit", 0);
    return limit > 0 && GetCallsCount() >= static_cast<unsigned>(limit);
}

PreferedRTPEncryptionLevel LocalCallManager::GetEncryptionLevel() {
    const int level = account_.GetSecurityManager().GetPreferedRTPEncryptionLevel();
    return static_cast<PreferedRTPEncryptionLevel>(level);
}

// The machine is initiated before anything can trigger a refresh, since each refresh asks it
// whether it is idle. The subscriptions cover what the published admission is built from:
// settings, remote settings and sound devices.
void LocalCallManager::DoStart() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    fsm_->Initiate();
    ISettingsManager& settings = *account_.GetSettingsManager();
    for (const wchar_t* key : {L"/general/auto-answer", L"/general/incoming-calls-limit"})
        ringingConnections_.push_back(
            settings.ConnectSettingChanged(key, [this] { RefreshRinging(); }));
    ringingConnections_.push_back(account_.GetRemoteSettingsManager()->ConnectUpdated(
        [this](const IRemoteSettings&, const IRemoteSettings&, RemoteSettingsAction*) {
            // The cached negotiator may have been built from the old remote settings. It must go
            // before the refresh, which would otherwise publish it again.
            ringingNegotiator_.reset();
            RefreshRinging();
        }));
    if (soundSettings_ != nullptr) {
        soundDevicesConnection_ =
            soundSettings_->ConnectSoundDevicesChanged([this] { OnSoundDevicesChanged(); });
        micMuteConnection_ = soundSettings_->ConnectMicMuteChanged(
            [this](bool mute) { OnMicMuteStateChanged(mute); });
        // Until the first device check is done PublishRinging lets nothing ring early. This
        // one-time notice lifts that as soon as the check is over.
        if (!soundSettings_->DevicesChecked())
            soundCheckedConnection_ =
                soundSettings_->WhenDevicesChecked([this] { RefreshRinging(); });
    }
    telephonyConnection_ = telephonyMonitor_->ConnectOnCallStateChanged(
        [this](const telephony::TelephonyCallState& state) { OnTelephonyCallStateChanged(state); });
    // The remote settings may have changed while the manager was stopped.
    ringingNegotiator_.reset();
    // The service counts as started once this returns.
    PublishRinging(true);
}

// The subscriptions go first, so that no late notification refreshes the gate after it has been
// closed. The session factory stays connected, and the listed calls are not touched here.
void LocalCallManager::DoStop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    soundDevicesConnection_.reset();
    micMuteConnection_.reset();
    soundCheckedConnection_.reset();
    telephonyConnection_.reset();
    ringingConnections_.clear();
    PublishRinging(false);
}

void LocalCallManager::DoForceStop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ringingConnections_.clear();
    PublishRinging(false);
}

void LocalCallManager::PublishRinging(bool started) {
    const std::shared_ptr<RingingGate> gate = account_.GetRingingGate();
    if (!gate) return;
    // While the machine is being replaced or destroyed nothing rings at once; nor before the
    // first device check (an INVITE then takes the ordinary path, which makes that check), so
    // that starting does not wait for it.
    const IncomingAdmission admission = AssessIncoming(started);
    // Publishing null withdraws early ringing, and INVITEs then take the full path through
    // CreateIncoming. DevicesChecked has to be asked before GetSoundExists, which could otherwise
    // make the start wait for the check.
    if (admission.refusal != IncomingAdmission::Refusal::kNone || voiceEngineFailed_ ||
        (soundSettings_ != nullptr &&
         (!soundSettings_->DevicesChecked() || !soundSettings_->GetSoundExists()))) {
        gate->PublishAdmission(nullptr);
        return;
    }
    // The stack thread gets a finished, constant snapshot and need not touch the manager's own
    // state. For the same reason a change is published as a new object and never written into the
    // old one.
    gate->PublishAdmission(std::make_shared<const RingingAdmission>(
        admission.answerPolicy, RingingNegotiator(voiceEngine_.lock()), GetEncryptionLevel()));
}

std::shared_ptr<const CodecNegotiator> LocalCallManager::RingingNegotiator(
    const std::shared_ptr<VoiceEngine>& engine) {
    // Compares ownership, not addresses. Two empty pointers count as the same, so without an
    // engine the cache is kept. If the remembered engine has died and engine is now null, they
    // differ, because the weak pointer still refers to the old owner; comparing the result of
    // lock() with null would call them equal and keep the dead engine's negotiator.
    const bool sameEngine = !ringingNegotiatorEngine_.owner_before(engine) &&
                            !engine.owner_before(ringingNegotiatorEngine_);
    if (!ringingNegotiator_ || !sameEngine) {
        const auto remote = account_.GetRemoteSettingsManager()->GetRemoteSettings();
        // A live engine provides its own negotiator, so that ringing and the call agree on codecs.
        // Without one, an equivalent is built from the remote settings alone, which needs no sound
        // device.
        ringingNegotiator_ = std::make_shared<const CodecNegotiator>(
            engine ? engine->Negotiator() : VoiceEngine::MakeNegotiator(remote.get()));
        ringingNegotiatorEngine_ = engine;
    }
    return ringingNegotiator_;
}

}  // namespace mdl
