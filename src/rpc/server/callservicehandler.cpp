/*
 * Serves call requests in one direction and pushes call events in the other. A request passes
 * checkApiAccess on its own thread, then onGuiThread carries over a lambda that fills the caller's
 * locals; requests naming a call use withChannel, which adds the lookup. Events arrive through the
 * slots of connectSlots, and state changes pass isRepeatedState before notifyCallStateListener.
 * stateMutex_ guards the version and the enabled flag, listenerMutex_ the listeners and
 * lastStates_; where both are held, listenerMutex_ is taken first.
 */
#include "rpc/server/callservicehandler.h"

#include <algorithm>
#include <utility>

#include <thrift/Thrift.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include "engine/account/useraccount.h"
#include "engine/core/addressutils.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/remoteid.h"
#include "engine/media/isoundsettings.h"
#include "engine/webserver/runandwait.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/ithreadswitcher.h"
#include "rpc/events/rpclog.h"
#include "rpc/server/clienttext.h"
#include "rpc/server/wireseconds.h"
#include "sipstack/message/parseexception.h"

namespace api {

namespace {

using apache::thrift::TException;
using varno::remoting::CallFailure;
using varno::remoting::CallState;

constexpr const char* kNotStarted =
    "The API has not been inititalized properly. Please call start() before using the API.";
constexpr const char* kDisabled = "The API has been disabled for this client.";
constexpr const char* kShuttingDown = "The API is shutting down.";
constexpr const char* kNotFound = "Failed to locate the call channel with id: ";

// The engine's channel name serves as the call id on the wire. channelFromId widens a client's id
// again to look it up, so both must keep to the same text.
std::string CallIdOf(mdl::ILocalCallChannel& channel) {
    return orlisk::ToNarrowString(channel.GetName());
}

// A missing call manager fails the request with a TException, which onGuiThread passes on to the
// waiting thread. connectSlots asks the account directly instead, because there a missing manager
// just means fewer slots.
mdl::ILocalCallManager& Calls(const RpcServices& services) {
    mdl::ILocalCallManager* calls = services.account->GetLocalCallManager();
    if (calls == nullptr) throw TException("The account places no calls");
    return *calls;
}

mdl::ISoundSettings& Sound(const RpcServices& services) {
    if (services.soundSettings == nullptr) throw TException("No sound settings");
    return *services.soundSettings;
}

}  // namespace

// The constructor is private and so out of reach of std::make_shared, hence the plain new. The
// shared_ptr is required, as connectSlots depends on weak_from_this.
std::shared_ptr<CallServiceHandler> CallServiceHandler::create(std::uint32_t id,
                                                               const RpcServices& services,
                                                               IThreadSwitcher& switcher) {
    return std::shared_ptr<CallServiceHandler>(new CallServiceHandler(id, services, switcher));
}

CallServiceHandler::CallServiceHandler(std::uint32_t id, const RpcServices& services,
                                       IThreadSwitcher& switcher)
    : id_(id), services_(services), threadSwitcher_(switcher) {}

CallServiceHandler::~CallServiceHandler() {
    connections_.clear();
    std::lock_guard lock(listenerMutex_);
    callStateListener_ = nullptr;
    callLifecycleListener_ = nullptr;
}

// Cannot move into the constructor, where weak_from_this is still empty and each slot would skip
// its work. Call it once: every call appends another set of connections. A missing call manager or
// sound object leaves out its slots without an error.
void CallServiceHandler::connectSlots() {
    // A connection that ends while a slot runs never frees the handler in use; a gone handler
    // is skipped.
    const std::weak_ptr<CallServiceHandler> weak = weak_from_this();
    auto slot = [weak](void (CallServiceHandler::*member)(const ChannelPtr&)) {
        return [weak, member](const ChannelPtr& channel) {
            if (auto self = weak.lock()) ((*self).*member)(channel);
        };
    };
    if (mdl::ILocalCallManager* calls = services_.account->GetLocalCallManager()) {
        connections_.push_back(calls->ConnectCallCreated(slot(&CallServiceHandler::onCallCreated)));
        connections_.push_back(
            calls->ConnectCallTerminated(slot(&CallServiceHandler::onCallTerminated)));
        connections_.push_back(
            calls->ConnectCallStateChanged(slot(&CallServiceHandler::onCallStateChanged)));
    }
    if (services_.soundSettings != nullptr) {
        connections_.push_back(services_.soundSettings->ConnectMicMuteChanged([weak](bool muted) {
            if (auto self = weak.lock()) self->onMicMuteChanged(muted);
        }));
    }
}

std::string CallServiceHandler::tag() const {
    return "CallServiceHandler[" + std::to_string(id_) + "]";
}

// Any value but 0 opens the API to checkApiAccess; 0 closes it again.
void CallServiceHandler::setApiVersion(std::int32_t version) {
    std::lock_guard lock(stateMutex_);
    apiVersion_ = version;
}

void CallServiceHandler::setEnabled(bool enabled) {
    std::lock_guard lock(stateMutex_);
    enabled_ = enabled;
}

bool CallServiceHandler::isEnabled() {
    std::lock_guard lock(stateMutex_);
    return enabled_;
}

// Taking listenerMutex_ makes this wait for a listener call in progress, so once it returns no
// slot is still using the previous listener. A listener must not call this setter from inside an
// event: the slot already holds the mutex, which is not recursive.
void CallServiceHandler::setCallStateListener(varno::remoting::CallStateEventsIf* listener) {
    std::lock_guard lock(listenerMutex_);
    if (listener == nullptr) {
        ORLISK_LOG(RpcLog(), orlisk::sev::warning) << "Resetting callStateListener_ for " << tag();
    }
    callStateListener_ = listener;
}

// Follows the same locking rule as setCallStateListener. Replacing one listener leaves the other
// and lastStates_ as they are.
void CallServiceHandler::setCallLifecycleListener(
    varno::remoting::CallLifecycleEventsIf* listener) {
    std::lock_guard lock(listenerMutex_);
    if (listener == nullptr) {
        ORLISK_LOG(RpcLog(), orlisk::sev::warning)
            << "Resetting callLifecycleListener_ for " << tag();
    }
    callLifecycleListener_ = listener;
}

// The version is tested first, so a client that is both not started and disabled is told to start.
// Events look at the enabled flag alone.
void CallServiceHandler::checkApiAccess() {
    std::lock_guard lock(stateMutex_);
    if (apiVersion_ == 0) throw TException(kNotStarted);
    if (!enabled_) throw TException(kDisabled);
}

// Blocks until the work is done, which is what lets the request lambdas capture arguments and
// locals by reference. StoppingError is translated here; a TException from the work, such as that
// of channelFromId, goes on unchanged.
void CallServiceHandler::onGuiThread(const std::function<void()>& work) {
    try {
        mdl::webserver::RunAndWait(threadSwitcher_, work);
    } catch (const mdl::webserver::StoppingError&) {
        throw TException(kShuttingDown);
    }
}

// The check comes before the thread switch, so a refused request never occupies the GUI thread.
// Lookup and work share one GUI task; split in two, the call could end between them.
void CallServiceHandler::withChannel(const std::string& callId,
                                     const std::function<void(ChannelPtr&)>& work) {
    checkApiAccess();
    onGuiThread([&] {
        ChannelPtr channel = channelFromId(callId);
        work(channel);
    });
}

// Never returns null: an unknown id ends in a TException, so the work given to withChannel may
// dereference its channel unchecked.
CallServiceHandler::ChannelPtr CallServiceHandler::channelFromId(const std::string& callId) {
    ChannelPtr channel = Calls(services_).GetCall(orlisk::Utf8ToWideString(callId));
    if (channel) return channel;
    ORLISK_LOG(RpcLog(), orlisk::sev::error)
        << "CallServiceHandler::channelFromId() " << kNotFound << ClientText(callId);
    throw TException(kNotFound + callId);
}

// The special cases must come before the general shift at the end. A failed call with code 486 is
// busy and with 603 declined; another code, or no failure info, gives failed. A call in
// kDisconnecting becomes failed only when it has failure info with code 0; without info, or with a
// code such as 486, it falls through to the shift and keeps its own state.
CallState CallServiceHandler::toCallState(mdl::ILocalCallChannel& channel) {
    using State = mdl::ILocalCallChannel::State;
    const State state = channel.GetState();
    if (state == State::kFailed) {
        mdl::CallFailureInfo failure;
        const int status = channel.GetFailureInfo(failure) ? failure.code : 0;
        if (status == 486) return CallState::CallStateBusy;
        if (status == 603) return CallState::CallStateDeclined;
        return CallState::CallStateFailed;
    }
    // A call the engine ends itself for a failure it names (the server's connection lost, media
    // that cannot be agreed) ends failed with that reason, not as if the user had hung up.
    if (state == State::kDisconnecting || state == State::kDeclining) {
        mdl::CallFailureInfo failure;
        if (channel.GetFailureInfo(failure) && failure.code == 0) return CallState::CallStateFailed;
    }
    if (state == State::kConnecting) return CallState::CallStateConnecting;
    if (state == State::kAlerting || state == State::kEarlyMedia)
        return CallState::CallStateCalling;
    if (state == State::kRinging) return CallState::CallStateRinging;
    // Must precede the shift: notifyCallStateListener uses the resulting number as an index into
    // kEvents, and a value past kTerminated would land beyond the table.
    if (state > State::kTerminated) return CallState::CallStateFailed;
    // From connected on, the wire's failed state sits between ringing and connected.
    return static_cast<CallState>(static_cast<int>(state) + 1);
}

// Codes without a case end as unknown, as does 0, which notifyCallStateListener passes when the
// channel gives no failure info. 486 and 603 have no case because toCallState turns them into busy
// and declined for a failed call.
CallFailure CallServiceHandler::toCallFailure(int sipStatus) {
    switch (sipStatus) {
        case 403: return CallFailure::CallFailureForbidden;
        case 404: return CallFailure::CallFailureNotFound;
        case 480: return CallFailure::CallFailureTemporarilyUnavailable;
        case 488: return CallFailure::CallFailureNotAcceptableHere;
        default: return CallFailure::CallFailureUnknown;
    }
}

// Ids are collected on the GUI thread and sorted back on the request's thread. The sort compares
// text, so an id 10 would come before 9.
void CallServiceHandler::getCalls(std::vector<std::string>& result) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    checkApiAccess();
    onGuiThread([&] {
        for (const auto& channel : Calls(services_).GetCalls())
            result.push_back(CallIdOf(*channel));
    });
    std::sort(result.begin(), result.end());
}

CallState CallServiceHandler::getCallState(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    // Only a starting value: withChannel either assigns the state or throws, so an unknown id is
    // not reported as failed.
    CallState state = CallState::CallStateFailed;
    withChannel(callId, [&](ChannelPtr& channel) { state = toCallState(*channel); });
    return state;
}

// A call without a remote contact is no error and leaves result untouched. For an anonymous party
// the fixed text replaces the name, so the name itself is not sent.
void CallServiceHandler::getRemotePartyDisplayName(std::string& result, const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [&](ChannelPtr& channel) {
        const auto contact = channel->GetRemoteContact();
        if (!contact) return;
        result = contact->RemoteIdRef().IsAnonymous()
                     ? "Anonymous"
                     : orlisk::ToNarrowString(contact->GetDisplayName());
    });
}

void CallServiceHandler::getRemotePartyDisplayNumber(std::string& result,
                                                     const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [&](ChannelPtr& channel) {
        const auto contact = channel->GetRemoteContact();
        if (!contact) return;
        const mdl::RemoteId& party = contact->RemoteIdRef();
        result = party.IsAnonymous() ? "Anonymous" : orlisk::ToNarrowString(party.GetPhoneNumber());
    });
}

void CallServiceHandler::getRemotePartyId(std::string& result, const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [&](ChannelPtr& channel) {
        const auto contact = channel->GetRemoteContact();
        if (contact) result = orlisk::ToNarrowString(contact->RemoteIdRef().GetAddress());
    });
}

std::int64_t CallServiceHandler::getDuration(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    std::int64_t seconds = 0;
    withChannel(callId,
                [&](ChannelPtr& channel) { seconds = WholeSeconds(channel->GetDuration()); });
    return seconds;
}

std::int64_t CallServiceHandler::getStartTime(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    std::int64_t seconds = 0;
    // Local wall-clock time counted as if it were UTC.
    withChannel(callId,
                [&](ChannelPtr& channel) { seconds = SecondsSinceEpoch(channel->GetStartTime()); });
    return seconds;
}

// Concerns no particular call, so it does the access check and the thread switch itself instead of
// going through withChannel.
bool CallServiceHandler::isSystemMicMuted() {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    checkApiAccess();
    bool muted = false;
    onGuiThread([&] { muted = Sound(services_).GetMicMute(); });
    return muted;
}

// Failures to place the call are only logged: when the account is not signed in, the number does
// not parse or the engine refuses, the client sees a normal return. A failed access check or a
// server that is shutting down still raises a TException.
void CallServiceHandler::placeCall(const std::string& phoneNumber) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "phoneNumber: " << ClientText(phoneNumber);
    checkApiAccess();
    onGuiThread([&] {
        mdl::UserAccount& account = *services_.account;
        if (!account.IsSignedIn()) {
            ORLISK_LOG(RpcLog(), orlisk::sev::error)
                << "Trying to place a call without being signed in";
            return;
        }
        try {
            sip::NameAddr target;
            mdl::NormalizeContactUri(account, orlisk::Utf8ToWideString(phoneNumber), target);
            // Thrown only to reach the handler below, which logs a refusal like the other
            // failures.
            if (!Calls(services_).CreateOutgoing(target, true))
                throw std::runtime_error("no call may start now");
        } catch (const sip::ParseException& e) {
            ORLISK_LOG(RpcLog(), orlisk::sev::error)
                << "Error when trying to place a call:" << ClientText(e.what());
        } catch (const std::exception& e) {
            ORLISK_LOG(RpcLog(), orlisk::sev::error)
                << "Unknown error in " << tag() << "::placeCall: " << e.what();
        }
    });
}

void CallServiceHandler::answerCall(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [](ChannelPtr& channel) { channel->Answer(); });
}

// Makes the same engine request as hangupCall; neither looks at the call's state first.
void CallServiceHandler::declineCall(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [](ChannelPtr& channel) { channel->Hangup(); });
}

void CallServiceHandler::hangupCall(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [](ChannelPtr& channel) { channel->Hangup(); });
}

void CallServiceHandler::holdCall(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [](ChannelPtr& channel) { channel->Hold(); });
}

void CallServiceHandler::resumeCall(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "callId: " << ClientText(callId);
    withChannel(callId, [](ChannelPtr& channel) { channel->Unhold(); });
}

// The target is built inside the work without a catch, so an exception from building it reaches
// the requesting thread, whereas placeCall logs such errors.
void CallServiceHandler::transferCallTo(const std::string& callId, const std::string& remoteParty) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << "callId: " << ClientText(callId) << ", remoteParty: " << ClientText(remoteParty);
    withChannel(callId, [&](ChannelPtr& channel) {
        const mdl::RemoteId target(sip::NameAddr(remoteParty), false);
        channel->TransferTo(target, false, false, true);
    });
}

// The tone's number goes to the engine unchanged, so DtmfTone and SendDtmf must agree on the
// numbering. False is the engine's own answer; an unknown call throws instead.
bool CallServiceHandler::sendDtmf(const std::string& callId, varno::remoting::DtmfTone tone) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << "callId: " << ClientText(callId) << ", tone: " << std::to_string(tone);
    bool sent = false;
    withChannel(callId,
                [&](ChannelPtr& channel) { sent = channel->SendDtmf(static_cast<int>(tone)); });
    return sent;
}

void CallServiceHandler::setSystemMicMuted(bool muted) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "muted: " << (muted ? "1" : "0");
    checkApiAccess();
    onGuiThread([&] { Sound(services_).SetMicMute(muted); });
}

void CallServiceHandler::playAlertSoundInCall(const std::string& callId,
                                              const std::string& soundFile) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << "callId: " << ClientText(callId) << ", soundFile: " << ClientText(soundFile);
    withChannel(callId, [&](ChannelPtr& channel) {
        channel->PlayAlertSoundInCall(orlisk::Utf8ToWideString(soundFile));
    });
}

void CallServiceHandler::onCallCreated(const ChannelPtr& channel) {
    const std::string callId = CallIdOf(*channel);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << tag() << "::onCallCreated(channel: " << callId << ")";
    // Held across the listener call, while isEnabled takes stateMutex_ inside it. Keep this order:
    // a path that locked the two the other way round could deadlock with this one.
    std::lock_guard lock(listenerMutex_);
    if (!isEnabled() || callLifecycleListener_ == nullptr) return;
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << tag() << "->CallLifecycleEvents::onCallCreated(" << callId << ")";
    callLifecycleListener_->onCallCreated(callId);
}

void CallServiceHandler::onCallTerminated(const ChannelPtr& channel) {
    ORLISK_LOG_EXECUTION_TIME(RpcLog(), orlisk::sev::trace);
    const std::string callId = CallIdOf(*channel);
    std::lock_guard lock(listenerMutex_);
    if (isEnabled() && callLifecycleListener_ != nullptr) {
        ORLISK_LOG(RpcLog(), orlisk::sev::trace)
            << tag() << "->CallLifecycleEvents::onCallTerminated(" << callId << ")";
        callLifecycleListener_->onCallTerminated(callId);
    }
    // Runs even when the client is disabled or has no listener. Otherwise entries of ended calls
    // would pile up, and a later call with the same id could have its first state dropped as a
    // repeat.
    lastStates_.erase(callId);
}

void CallServiceHandler::onCallStateChanged(const ChannelPtr& channel) {
    const std::string callId = CallIdOf(*channel);
    // Returning before isRepeatedState keeps changes missed while disabled out of lastStates_. The
    // first change after enabling is therefore compared with the last state seen before disabling.
    if (!isEnabled()) return;
    if (isRepeatedState(callId, *channel)) return;
    notifyCallStateListener(callId, *channel);
}

// Compares wire states, not engine states: kAlerting followed by kEarlyMedia gives calling twice,
// and the second is dropped. A call without an entry counts as new. The state is stored even when
// no listener is installed, so one installed later hears nothing until the next change.
bool CallServiceHandler::isRepeatedState(const std::string& callId,
                                         mdl::ILocalCallChannel& channel) {
    const CallState state = toCallState(channel);
    std::lock_guard lock(listenerMutex_);
    const auto last = lastStates_.find(callId);
    const bool repeated = last != lastStates_.end() && last->second == state;
    lastStates_[callId] = state;
    return repeated;
}

void CallServiceHandler::notifyCallStateListener(const std::string& callId,
                                                 mdl::ILocalCallChannel& channel) {
    using Event = void (varno::remoting::CallStateEventsIf::*)(const std::string&);
    using I = varno::remoting::CallStateEventsIf;
    // By wire state; failed (5) carries its kind and reason and is sent apart.
    static constexpr std::pair<const char*, Event> kEvents[] = {
        {"onConnecting", &I::onConnecting},
        {"onCalling", &I::onCalling},
        {"onRinging", &I::onRinging},
        {"onBusy", &I::onBusy},
        {"onDeclined", &I::onDeclined},
        {"onFailed", nullptr},
        {"onConnected", &I::onConnected},
        {"onOnHold", &I::onOnHold},
        {"onHolding", &I::onHolding},
        {"onResuming", &I::onResuming},
        {"onIdle", &I::onIdle},
        {"onDisconnecting", &I::onDisconnecting},
        {"onDisconnected", &I::onDisconnected},
        {"onDeclining", &I::onDeclining},
        {"onRemoteHold", &I::onRemoteHold},
        {"onTransferring", &I::onTransferring},
        {"onBlindTransferring", &I::onBlindTransferring},
        {"onTerminated", &I::onTerminated}};
    if (!isEnabled()) return;
    std::lock_guard lock(listenerMutex_);
    if (callStateListener_ == nullptr) return;
    const CallState state = toCallState(channel);
    // The general event goes out first, then the one for the state: a call that begins to ring
    // gives onCallStateChanged with ringing, then onRinging.
    callStateListener_->onCallStateChanged(callId, state);
    // The wire state's number is the index, so calling, 1, picks onCalling. A new wire state needs
    // its entry at the matching position.
    const auto& [name, event] = kEvents[static_cast<int>(state)];
    if (event != nullptr) {
        ORLISK_LOG(RpcLog(), orlisk::sev::trace)
            << tag() << "->CallStateEvents::" << name << "(" << callId << ")";
        (callStateListener_->*event)(callId);
        return;
    }
    mdl::CallFailureInfo failure;
    // Resetting drops whatever an unsuccessful query may have left in the struct, so the listener
    // gets an unknown failure. With info and code 404 it gets CallFailureNotFound and the engine's
    // reason text.
    if (!channel.GetFailureInfo(failure)) failure = {};
    const std::string reason = orlisk::ToNarrowString(failure.reason);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << tag() << "->CallStateEvents::onFailed(" << std::to_string(failure.code) << ", " << reason
        << ")";
    callStateListener_->onFailed(callId, toCallFailure(failure.code), reason);
}

// Goes to the state listener, not the lifecycle one, and has no repeat filter: while enabled, each
// signal from the sound settings is passed on.
void CallServiceHandler::onMicMuteChanged(bool muted) {
    if (!isEnabled()) return;
    std::lock_guard lock(listenerMutex_);
    if (callStateListener_ != nullptr) callStateListener_->onSystemMicMuteChanged(muted);
}

}  // namespace api
