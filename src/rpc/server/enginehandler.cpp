/*
 * Serves one client's engine calls and passes the account's events on to it. A successful start
 * stores the client's identity, and the non-zero apiVersion_ it leaves behind is what
 * checkApiAccess looks for in later calls. Opening an event channel points the engine and call
 * listeners into a relay, and onAccountEvent translates account events into calls on the engine
 * listener. mutex_ guards the client's data, the flags and the engine listener, and stays held
 * during a listener call, so replacing the listener waits for a running event.
 */
#include "rpc/server/enginehandler.h"

#include <stdexcept>

#include <thrift/Thrift.h>

#include "engine/account/useraccount.h"
#include "engine/core/useraccountevent.h"
#include "orliskutils/logstatement.h"
#include "rpc/events/calllifecycleevents.h"
#include "rpc/events/callstateevents.h"
#include "rpc/events/engineevents.h"
#include "rpc/events/eventrelay.h"
#include "rpc/events/rpclog.h"
#include "rpc/idl/samekey.h"
#include "rpc/server/callservicehandler.h"
#include "rpc/server/clientconnection.h"
#include "rpc/server/clienttext.h"
#include "rpc/server/rpcserver.h"

namespace api {

namespace {

using apache::thrift::TException;
using varno::remoting::SigningInFailure;
using varno::remoting::SignoutReason;

// The exception names the parameter, so the caller can tell which of several texts was empty.
void RequireText(const std::string& value, const char* name) {
    if (value.empty())
        throw std::runtime_error(std::string("The parameter '") + name + "' cannot be emprty");
}

// An event without details counts as reason 0, and a reason that matches neither enumerator is
// reported as unknown.
SignoutReason ToSignoutReason(const mdl::UserAccountEvent& event) {
    const int reason = event.details ? event.details->leaveReason : 0;
    if (reason == static_cast<int>(mdl::SignOutReason::kUserDisabled))
        return SignoutReason::SignoutReasonUserDisabled;
    if (reason == static_cast<int>(mdl::SignOutReason::kPasswordExpired))
        return SignoutReason::SignoutReasonPasswordExpired;
    return SignoutReason::SignoutReasonUnknown;
}

// Registration and configuration failures have separate code tables: code 3 is unknown here but an
// authentication failure in ToConfigurationFailure. Missing details count as 0, which is unknown
// in both.
SigningInFailure ToRegistrationFailure(const mdl::UserAccountEvent& event) {
    const int code = event.details ? event.details->registrationFailure : 0;
    if (code == 1) return SigningInFailure::SigningInFailureUserDisabled;
    if (code == 2) return SigningInFailure::SigningInFailurePasswordExpired;
    return SigningInFailure::SigningInFailureUnknown;
}

SigningInFailure ToConfigurationFailure(const mdl::UserAccountEvent& event) {
    const int code = event.details ? event.details->configurationFailure : 0;
    if (code == 1) return SigningInFailure::SigningInFailureUserDisabled;
    if (code == 2) return SigningInFailure::SigningInFailurePasswordExpired;
    if (code == 3) return SigningInFailure::SigningInFailureAuthenticationFailed;
    return SigningInFailure::SigningInFailureUnknown;
}

}  // namespace

// Does not subscribe to the account yet: weak_from_this stays empty until a shared_ptr owns the
// handler, so connectAccount has to follow as a separate call.
EngineHandler::EngineHandler(RpcServer& server, std::uint32_t id, const RpcServices& services,
                             std::shared_ptr<CallServiceHandler> callService,
                             std::shared_ptr<ClientConnection> connection)
    : server_(server),
      id_(id),
      services_(services),
      connection_(std::move(connection)),
      callService_(std::move(callService)) {
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "Starting " << tag();
}

void EngineHandler::connectAccount() {
    {
        std::lock_guard lock(mutex_);
        // Gives isSignedIn an answer before the first account event arrives.
        signedIn_ = services_.account->IsSignedIn();
    }
    // A shared pointer in the slot would form a cycle, since the handler owns the connection that
    // keeps the slot, and the destructor would never run. Locking the weak one keeps the handler
    // alive for the length of one event.
    const std::weak_ptr<EngineHandler> weak = weak_from_this();
    accountConnection_ =
        services_.account->ConnectOnEvent([weak](std::shared_ptr<mdl::UserAccountEvent> event) {
            if (auto self = weak.lock()) self->onAccountEvent(event);
        });
}

EngineHandler::~EngineHandler() {
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << "Stoppping " << tag() << ", clientName=" << ClientText(clientName_);
    // The order matters: first no new account events, then no access through the server's handler
    // set, then no listener pointing into the relay, and only then the relay itself goes. A
    // handler whose client never started is not in the set, and removing it changes nothing.
    accountConnection_.reset();
    server_.removeHandler(this);
    resetListeners();
    eventChannel_.reset();
}

std::string EngineHandler::tag() const { return "EngineHandler[" + std::to_string(id_) + "]"; }

// Nothing is stored until every check has passed, so a client whose first start fails still has
// apiVersion_ 0 and stays locked out of the guarded calls. With minimum and maximum both 1, only
// version 1 is accepted.
void EngineHandler::start(std::int32_t version, const std::string& apiKey,
                          const std::string& vendorId, const std::string& vendorName,
                          std::int32_t clientType, const std::string& clientId,
                          const std::string& clientName) {
    if (version < getMinApiVersion() || version > getMaxApiVersion())
        throw std::runtime_error("Invalid API version");
    RequireText(apiKey, "apiKey");
    RequireText(vendorId, "vendorId");
    RequireText(vendorName, "vendorName");
    // ClientTypeInvalid is always refused; ClientTypeVendor is refused unless the vendor id is
    // kOwnVendorId. Other values pass.
    if (clientType == varno::remoting::ClientType::ClientTypeInvalid ||
        (clientType == varno::remoting::ClientType::ClientTypeVendor && vendorId != kOwnVendorId))
        throw std::runtime_error("Invalid clientType");
    RequireText(clientId, "clientId");
    RequireText(clientName, "clientName");
    // Any local process can connect: only the user's own key admits it.
    if (!rpc::SameKey(services_.apiKey, apiKey)) {
        ORLISK_LOG(RpcLog(), orlisk::sev::warning) << tag() << " refused a client: wrong key";
        throw std::runtime_error("Invalid apiKey");
    }
    {
        std::lock_guard lock(mutex_);
        apiVersion_ = version;
        vendorId_ = vendorId;
        vendorName_ = vendorName;
        clientType_ = clientType;
        clientId_ = clientId;
        clientName_ = clientName;
    }
    // Reached only after all checks, so a refused client is never marked as started.
    connection_->markStarted();
    callService_->setApiVersion(version);
    // Comes last and without mutex_ held: the server calls its handler-started slots from here,
    // and they can already read the client's data through the getters, which take that mutex.
    server_.addHandler(this);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << tag() << " authorised, clientName=" << ClientText(clientName);
}

// apiVersion_ doubles as the sign of a completed start, since 0 lies below the lowest version
// start accepts. Being started is checked before being enabled, so a client that is neither is
// told to call start.
void EngineHandler::checkApiAccess() {
    std::lock_guard lock(mutex_);
    if (apiVersion_ == 0)
        throw TException(
            "The API has not been inititalized properly. Please call start() before using the "
            "API.");
    if (!enabled_) throw TException("The API has been disabled for this client.");
}

void EngineHandler::setProductName(const std::string& name) {
    std::lock_guard lock(mutex_);
    productName_ = name;
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << tag() << " productName=" << ClientText(name);
}

void EngineHandler::openTcpEventChannel(std::int16_t port) {
    // The wire type is a signed 16-bit integer, so ports above 32767 arrive negative: -5536
    // becomes 60000.
    const auto clientPort = static_cast<std::uint16_t>(port);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << tag() << " opening event channel on port " << std::to_string(clientPort);
    checkApiAccess();
    if (clientPort == 0) throw std::invalid_argument("Invalid port");
    useChannel(std::make_shared<EventRelay>(clientPort, services_.apiKey, id_));
}

void EngineHandler::openIpcEventChannel(const std::string& ipcChannelName, std::int32_t serviceId) {
    checkApiAccess();
    RequireText(ipcChannelName, "ipcChannelName");
    useChannel(std::make_shared<EventRelay>(ipcChannelName, serviceId, id_));
}

// The listeners move to the new relay before the old one is let go. After the swap the parameter
// holds the previous relay, which is released on return, when the engine listener no longer points
// into it. Releasing it earlier would leave account events with a dangling pointer.
void EngineHandler::useChannel(std::shared_ptr<EventRelay> channel) {
    setEngineListener(&channel->engineEvents());
    callService_->setCallStateListener(&channel->callStateEvents());
    callService_->setCallLifecycleListener(&channel->callLifecycleEvents());
    std::swap(eventChannel_, channel);
}

void EngineHandler::closeEventChannel() {
    // Closing without an open channel, or closing twice, does nothing.
    if (!eventChannel_) return;
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << tag() << " closing event channel";
    // Must precede the close: setEngineListener waits for mutex_, which onAccountEvent holds while
    // it uses the listener, so no account event is still inside the relay afterwards.
    resetListeners();
    if (eventChannel_->isOpen()) eventChannel_->close();
    eventChannel_.reset();
}

void EngineHandler::resetListeners() {
    setEngineListener(nullptr);
    callService_->setCallStateListener(nullptr);
    callService_->setCallLifecycleListener(nullptr);
}

// The listener is a raw pointer into a relay held by eventChannel_; whoever releases that relay
// must first replace or clear it here.
void EngineHandler::setEngineListener(varno::remoting::EngineEventsIf* listener) {
    std::lock_guard lock(mutex_);
    if (listener == nullptr)
        ORLISK_LOG(RpcLog(), orlisk::sev::warning) << "Resetting engineListener_ for " << tag();
    engineListener_ = listener;
}

void EngineHandler::getEngineVersion(std::string& result) {
    checkApiAccess();
    result = services_.engineVersion;
}

void EngineHandler::getRpcServerVersion(std::string& result) {
    checkApiAccess();
    result = kServerVersion;
}

bool EngineHandler::isSignedIn() {
    std::lock_guard lock(mutex_);
    return signedIn_;
}

void EngineHandler::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    // Called under mutex_ so that two concurrent callers cannot leave the handler and its call
    // service with different settings. The call service must not call back into this handler from
    // here, because the mutex is not recursive.
    callService_->setEnabled(enabled);
}

// This and the following getters return copies made under the lock, since start may be writing the
// fields on the connection's thread. Before start they give empty texts and client type 0.
std::string EngineHandler::getVendorId() {
    std::lock_guard lock(mutex_);
    return vendorId_;
}

std::int32_t EngineHandler::getClientType() {
    std::lock_guard lock(mutex_);
    return clientType_;
}

std::string EngineHandler::getClientId() {
    std::lock_guard lock(mutex_);
    return clientId_;
}

std::string EngineHandler::getClientName() {
    std::lock_guard lock(mutex_);
    return clientName_;
}

std::string EngineHandler::getProductName() {
    std::lock_guard lock(mutex_);
    return productName_;
}

void EngineHandler::onAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event) {
    using Type = mdl::UserAccountEvent::Type;
    std::lock_guard lock(mutex_);
    ORLISK_LOG(RpcLog(), orlisk::sev::trace)
        << tag() << "::onAccountEvent(" << std::to_string(event->type) << ")";
    // Every event other than kRegistered clears the flag, including kRegistering and the types the
    // switch ignores. It is set before the early return, so isSignedIn stays current for a
    // disabled client or one without an event channel.
    signedIn_ = event->type == Type::kRegistered;
    if (!enabled_ || engineListener_ == nullptr) return;
    switch (event->type) {
        case Type::kRegistering: engineListener_->onSigningIn(); break;
        case Type::kRegistrationFailed:
            engineListener_->onSigningInFailed(ToRegistrationFailure(*event));
            break;
        case Type::kRegistered: engineListener_->onSignedIn(); break;
        // Signing out is told in two steps: kUnregistered reports that it is under way, kIdle that
        // it is done, each with a reason taken from its own event.
        case Type::kUnregistered: engineListener_->onSigningOut(ToSignoutReason(*event)); break;
        case Type::kIdle: engineListener_->onSignedOut(ToSignoutReason(*event)); break;
        case Type::kConfigurationFailed:
            engineListener_->onSigningInFailed(ToConfigurationFailure(*event));
            break;
        // Both kinds of network loss reach the client as a failed sign-in with the connection as
        // the cause; the event's details are not consulted.
        case Type::kNetworkLostKind1:
        case Type::kNetworkLostKind2:
            engineListener_->onSigningInFailed(SigningInFailure::ConnectionFailed);
            break;
        default: break;
    }
}

}  // namespace api
