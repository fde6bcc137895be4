#include "sipstack/dum/dialogusagemanager.h"

#include <stdexcept>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/appdialogsetfactory.h"
#include "sipstack/dum/basecreator.h"
#include "sipstack/dum/baseusage.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dumshutdownhandler.h"
#include "sipstack/dum/earlyprovisionalhandler.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/keepalivemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/mergedrequestdetector.h"
#include "sipstack/dum/requestvalidator.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/multipartmixedcontents.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/transaction/itransactionlayer.h"
#include "sipstack/transport/connectionterminated.h"
#include "sipstack/transport/receivedmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_dialogUsageManagerChannel(L"sipdum");

// The id of the dialog set a message belongs to as seen from this agent: for requests it
// sent (and their responses) the From tag is ours, for requests it received the To tag.
DialogSetId OwnSetId(const SipMessage& message, bool sentByUs) {
    const NameAddr& own = sentByUs ? message.header(h_From) : message.header(h_To);
    return DialogSetId(message.header(h_CallId).value(), own.param(p_tag));
}

// How deep reading ahead goes into multipart bodies: lists of lists nest a level or two; what
// nests deeper is read where it is used.
constexpr int kReadAheadDepth = 4;

// Reads `body` and, for a multipart body, its parts; false when any of it does not read.
bool ReadWhole(const Contents& body, int depth) {
    if (!body.isWellFormed()) {
        return false;
    }
    const auto* multipart = dynamic_cast<const MultipartMixedContents*>(&body);
    if (multipart == nullptr || depth == 0) {
        return true;
    }
    for (const auto& part : multipart->parts()) {
        if (!ReadWhole(*part, depth - 1)) {
            return false;
        }
    }
    return true;
}

// Reads a NOTIFY's body on the queuing thread (the stack's), so that the usage manager's
// thread, the GUI's, finds an event list and its members' documents read. The reading is tried
// on a copy: a body or Content-Type that does not read leaves the request as received, so its
// reader meets the error where it always did.
void ReadNotifyBodyAhead(SipMessage& request) {
    if (request.method() != NOTIFY || request.getBody().empty() || !request.exists(h_ContentType)) {
        return;
    }
    try {
        const SipMessage copy(request);
        std::unique_ptr<Contents> body =
            Contents::createContents(copy.header(h_ContentType), copy.getBody());
        if (ReadWhole(*body, kReadAheadDepth)) {
            request.setContents(std::move(body));
        }
    } catch (const ParseException&) {
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::debug)
            << L"ReadNotifyBodyAhead, Content-Type does not read; left to the request's handler";
    }
}

// The Contact of a REGISTER: this agent's user at the address its connection fills in.
NameAddr RegistrationContact(const UserProfile& profile) {
    Uri uri;
    uri.scheme() = profile.getDefaultFrom().uri().scheme();
    uri.user() = profile.getDefaultFrom().uri().user();
    if (profile.getRinstanceEnabled()) {
        uri.param(p_rinstance) = Helper::randomHex(8);
    }
    NameAddr contact(uri);
    if (!profile.getInstanceId().empty()) {
        contact.setQuoted(p_instance, profile.getInstanceId());
    }
    if (profile.clientOutboundEnabled() && profile.getRegId() > 0) {
        contact.param(p_regid) = std::to_string(profile.getRegId());
    }
    return contact;
}

// A new INVITE that was answered on the queuing thread, with the last provisional response sent
// there (the 180).
class RungInvite : public ReceivedMessage {
public:
    RungInvite(std::unique_ptr<SipMessage> invite, Tuple source,
               std::unique_ptr<SipMessage> ringing)
        : ReceivedMessage(std::move(invite), std::move(source)), mRinging(std::move(ringing)) {}

    const SipMessage& ringing() const { return *mRinging; }
    const std::shared_ptr<const SipMessage>& sharedRinging() const { return mRinging; }

private:
    std::shared_ptr<const SipMessage> mRinging;
};

// A CANCEL whose INVITE the transaction layer answered 487 itself.
class AnsweredCancel : public ReceivedMessage {
public:
    using ReceivedMessage::ReceivedMessage;
};

}  // namespace

DialogUsageManager::DialogUsageManager(ITransactionLayer& transactionLayer,
                                       std::size_t maxQueuedRequests,
                                       ITransactionLayer* queuingLayer)
    : mTransactionLayer(transactionLayer),
      mQueuingLayer(queuingLayer != nullptr ? *queuingLayer : transactionLayer),
      mLoop(orlisk::IEventLoop::CurrentFor("the usage manager")),
      mMasterProfile(std::make_shared<MasterProfile>()),
      mAppDialogSetFactory(std::make_unique<AppDialogSetFactory>()),
      mClientAuthManager(std::make_unique<ClientAuthManager>()),
      mMergedRequests(std::make_unique<MergedRequestDetector>()),
      mCleanupPosted(std::make_shared<bool>(false)),
      mQueue([this] { wake(); }, maxQueuedRequests,
             [this](std::unique_ptr<Message> request) { refuse(std::move(request)); }) {
    mEarlyMasterProfile = mMasterProfile;
}

DialogUsageManager::~DialogUsageManager() {
    mDeadUsages.clear();
    mDialogSets.clear();
}

void DialogUsageManager::setMasterProfile(std::shared_ptr<MasterProfile> profile) {
    mMasterProfile = std::move(profile);
    std::lock_guard<std::mutex> lock(mEarlyMutex);
    mEarlyMasterProfile = mMasterProfile;
}

std::shared_ptr<UserProfile> DialogUsageManager::getMasterUserProfile() const {
    return mMasterProfile;
}

void DialogUsageManager::setAppDialogSetFactory(std::unique_ptr<AppDialogSetFactory> factory) {
    mAppDialogSetFactory = std::move(factory);
}

void DialogUsageManager::setClientAuthManager(std::unique_ptr<ClientAuthManager> manager) {
    mClientAuthManager = std::move(manager);
}

void DialogUsageManager::setKeepAliveManager(std::unique_ptr<KeepAliveManager> manager) {
    mKeepAliveManager = std::move(manager);
}

void DialogUsageManager::addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler) {
    mOutOfDialogHandlers[method] = handler;
}

int DialogUsageManager::registerForConnectionTermination(ConnectionTerminatedListener listener) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    mConnectionListeners.emplace(++mLastRegistration, std::move(listener));
    return mLastRegistration;
}

void DialogUsageManager::unRegisterForConnectionTermination(int registration) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    mConnectionListeners.erase(registration);
}

void DialogUsageManager::setWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mWakeupMutex);
    mWakeup = std::move(wakeup);
}

void DialogUsageManager::setEarlyProvisionalHandler(
    std::shared_ptr<EarlyProvisionalHandler> handler) {
    std::lock_guard<std::mutex> lock(mEarlyMutex);
    mEarlyHandler = std::move(handler);
}

void DialogUsageManager::wake() {
    // Called under the lock, so that setWakeup can take a wake-up away from an owner going away.
    std::lock_guard<std::mutex> lock(mWakeupMutex);
    if (mWakeup) {
        mWakeup();
    }
}

void DialogUsageManager::refuse(std::unique_ptr<Message> message) {
    auto* received = dynamic_cast<ReceivedMessage*>(message.get());
    if (received == nullptr || received->message().method() == ACK) {
        return;
    }
    auto response = Helper::makeOverloadResponse(received->message());
    // After an early 180 the refusal ends that early dialog (same To tag).
    if (auto* rung = dynamic_cast<RungInvite*>(received)) {
        response->header(h_To).param(p_tag) = rung->ringing().header(h_To).param(p_tag);
    }
    sendResponseFromQueuingThread(*response);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeOutOfDialogRequest(
    OutOfDialogRequestOptions options) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    std::shared_ptr<UserProfile> profile =
        options.userProfile ? options.userProfile : getMasterUserProfile();
    std::shared_ptr<SipMessage> request =
        BaseCreator::makeInitialRequest(options.target, options.method, *profile, *mMasterProfile);
    if (!options.appDialogSet) {
        options.appDialogSet = std::make_unique<AppDialogSet>(*this);
    }
    addDialogSet(std::make_unique<DialogSet>(*this, OwnSetId(*request, true),
                                             std::move(options.appDialogSet), profile));
    return request;
}

std::shared_ptr<SipMessage> DialogUsageManager::makeRegistration(RegistrationOptions options) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    std::shared_ptr<UserProfile> profile =
        options.userProfile ? options.userProfile : getMasterUserProfile();
    std::shared_ptr<SipMessage> request =
        BaseCreator::makeInitialRequest(options.target, REGISTER, *profile, *mMasterProfile);
    Uri registrar = options.target.uri();
    registrar.user().clear();
    request->header(h_RequestLine).uri() = registrar;
    request->header(h_Contacts).clear();
    request->header(h_Contacts).push_back(RegistrationContact(*profile));
    request->header(h_Expires).value() =
        options.expires != 0 ? options.expires : profile->getDefaultRegistrationTime();
    if (profile->clientOutboundEnabled() && !mMasterProfile->isOptionTagSupported("outbound")) {
        request->header(h_Supporteds).push_back(Token("outbound"));
    }
    if (!options.appDialogSet) {
        options.appDialogSet = std::make_unique<AppDialogSet>(*this);
    }
    addDialogSet(std::make_unique<DialogSet>(*this, OwnSetId(*request, true),
                                             std::move(options.appDialogSet), profile));
    return request;
}

std::shared_ptr<SipMessage> DialogUsageManager::makeSubscription(
    const NameAddr& target, std::shared_ptr<UserProfile> userProfile, const std::string& eventType,
    unsigned expires, std::unique_ptr<AppDialogSet> appDialogSet) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    if (!userProfile) {
        userProfile = getMasterUserProfile();
    }
    std::shared_ptr<SipMessage> request =
        BaseCreator::makeInitialRequest(target, SUBSCRIBE, *userProfile, *mMasterProfile);
    request->header(h_Event).value() = eventType;
    request->header(h_Expires).value() =
        expires != 0 ? expires : userProfile->getDefaultSubscriptionTime();
    if (!appDialogSet) {
        appDialogSet = std::make_unique<AppDialogSet>(*this);
    }
    addDialogSet(std::make_unique<DialogSet>(*this, OwnSetId(*request, true),
                                             std::move(appDialogSet), userProfile));
    return request;
}

std::shared_ptr<SipMessage> DialogUsageManager::makeSubscription(
    const NameAddr& target, std::shared_ptr<UserProfile> userProfile, const std::string& eventType,
    std::unique_ptr<AppDialogSet> appDialogSet) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    return makeSubscription(target, std::move(userProfile), eventType, 0, std::move(appDialogSet));
}

std::shared_ptr<SipMessage> DialogUsageManager::makePublication(
    const NameAddr& target, std::shared_ptr<UserProfile> userProfile, const Contents& body,
    const std::string& eventType, unsigned expires, std::unique_ptr<AppDialogSet> appDialogSet) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    if (!userProfile) {
        userProfile = getMasterUserProfile();
    }
    std::shared_ptr<SipMessage> request =
        BaseCreator::makeInitialRequest(target, PUBLISH, *userProfile, *mMasterProfile);
    // RFC 3903 4.1: no dialog, so no Contact.
    request->remove(h_Contacts);
    request->header(h_Event).value() = eventType;
    request->header(h_Expires).value() =
        expires != 0 ? expires : userProfile->getDefaultPublicationTime();
    request->setContents(body);
    if (!appDialogSet) {
        appDialogSet = std::make_unique<AppDialogSet>(*this);
    }
    addDialogSet(std::make_unique<DialogSet>(*this, OwnSetId(*request, true),
                                             std::move(appDialogSet), userProfile));
    return request;
}

ClientPagerMessageHandle DialogUsageManager::makePagerMessage(
    const NameAddr& target, std::shared_ptr<UserProfile> userProfile,
    std::unique_ptr<AppDialogSet> appDialogSet) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    if (!userProfile) {
        userProfile = getMasterUserProfile();
    }
    std::shared_ptr<SipMessage> request =
        BaseCreator::makeInitialRequest(target, MESSAGE, *userProfile, *mMasterProfile);
    // RFC 3428 5: MESSAGE makes no dialog, so it carries no Contact.
    request->remove(h_Contacts);
    if (!appDialogSet) {
        appDialogSet = std::make_unique<AppDialogSet>(*this);
    }
    DialogSet& set = addDialogSet(std::make_unique<DialogSet>(
        *this, OwnSetId(*request, true), std::move(appDialogSet), userProfile));
    return set.makePagerMessage(std::move(request), mClientPagerMessageHandler);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeInviteSession(InviteSessionOptions options) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    std::shared_ptr<UserProfile> profile =
        options.userProfile ? options.userProfile : getMasterUserProfile();
    std::shared_ptr<SipMessage> request =
        BaseCreator::makeInitialRequest(options.target, INVITE, *profile, *mMasterProfile);
    if (options.offer) {
        request->setContents(*options.offer);
    }
    if (mMasterProfile->isOptionTagSupported("timer") && profile->getDefaultSessionTime() > 0) {
        // RFC 4028 7.1: the interval asked for; the refresher is left to the peer's choice.
        request->header(h_SessionExpires).value() = profile->getDefaultSessionTime();
        request->header(h_MinSE).value() = InviteSession::kMinSessionInterval;
    }
    if (!options.appDialogSet) {
        options.appDialogSet = std::make_unique<AppDialogSet>(*this);
    }
    addDialogSet(std::make_unique<DialogSet>(*this, OwnSetId(*request, true),
                                             std::move(options.appDialogSet), profile));
    return request;
}

std::shared_ptr<SipMessage> DialogUsageManager::makeInviteSessionFromRefer(
    const SipMessage& refer, ServerSubscriptionHandle subscription, InviteSessionOptions options) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    const Uri& referTo = refer.header(h_ReferTo).uri();
    // The embedded headers belong in the INVITE, not in its Request-URI.
    const std::string text = referTo.toString();
    options.target = NameAddr(Uri(std::string_view(text).substr(0, text.find('?'))));
    std::shared_ptr<SipMessage> invite = makeInviteSession(std::move(options));
    if (referTo.hasEmbedded() && referTo.embedded().exists(h_Replaces)) {
        invite->header(h_Replaces) = referTo.embedded().header(h_Replaces);
    }
    if (refer.exists(h_ReferredBy)) {
        try {
            invite->header(h_ReferredBy) = refer.header(h_ReferredBy);
        } catch (const ParseException&) {
            // Optional (RFC 3892): a malformed one is left out rather than failing the call.
            ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::info)
                << L"malformed Referred-By left out of the INVITE";
        }
    }
    mDialogSets.at(OwnSetId(*invite, true))->setReferSubscription(subscription);
    return invite;
}

std::pair<InviteSessionHandle, int> DialogUsageManager::findInviteSession(const CallID& replaces) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    auto set = mDialogSets.find(DialogSetId(replaces.value(), replaces.param(p_toTag)));
    InviteSession* session = set == mDialogSets.end()
                                 ? nullptr
                                 : set->second->findInviteSession(replaces.param(p_fromTag));
    if (session == nullptr || session->isTerminated()) {
        return {InviteSessionHandle(), 481};
    }
    if (replaces.exists(p_earlyOnly) && !session->isEarly()) {
        return {InviteSessionHandle(), 486};
    }
    return {session->getSessionHandle(), 200};
}

void DialogUsageManager::send(std::shared_ptr<SipMessage> request) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    auto it = mDialogSets.find(OwnSetId(*request, true));
    if (it == mDialogSets.end()) {
        throw BaseException("request was not made by this usage manager or its set has ended");
    }
    if (request->method() == INVITE) {
        if (mInviteSessionHandler == nullptr) {
            throw BaseException("an INVITE needs an invite session handler");
        }
        it->second->sendInvite(std::move(request), *mInviteSessionHandler);
        return;
    }
    if (request->method() == REGISTER) {
        it->second->sendRegistration(std::move(request), mClientRegistrationHandler);
        return;
    }
    if (request->method() == SUBSCRIBE) {
        ClientSubscriptionHandler* handler = getClientSubscriptionHandler(
            request->exists(h_Event) ? request->header(h_Event).value() : std::string());
        if (handler == nullptr) {
            throw BaseException("a SUBSCRIBE needs a client subscription handler for its event");
        }
        it->second->sendSubscription(std::move(request), *handler);
        return;
    }
    if (request->method() == PUBLISH) {
        ClientPublicationHandler* handler = getClientPublicationHandler(
            request->exists(h_Event) ? request->header(h_Event).value() : std::string());
        if (handler == nullptr) {
            throw BaseException("a PUBLISH needs a client publication handler for its event");
        }
        it->second->sendPublication(std::move(request), *handler);
        return;
    }
    auto handler = mOutOfDialogHandlers.find(request->method());
    it->second->sendOutOfDialogRequest(
        std::move(request), handler == mOutOfDialogHandlers.end() ? nullptr : handler->second);
}

bool DialogUsageManager::process() {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    if (!mDeferredSteps.empty()) {
        runDeferredStep();
        collectGarbage();
        return true;
    }
    std::unique_ptr<Message> event = mQueue.getNext();
    if (!event) {
        return false;
    }
    try {
        handle(*event);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::error)
            << L"message dropped: " << e.what();
    }
    mReceived.reset();
    mEarlyRinging.reset();
    mCancelAnswered = false;
    collectGarbage();
    return true;
}

void DialogUsageManager::deferStep(std::function<bool()> step) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    mDeferredSteps.push_back(std::move(step));
}

void DialogUsageManager::runDeferredStep() {
    bool more = false;
    try {
        // A step that leaves another only adds behind itself: the front stays where it is.
        more = mDeferredSteps.front()();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::error)
            << L"DialogUsageManager::runDeferredStep, step dropped: " << e.what();
    }
    if (!more) {
        mDeferredSteps.pop_front();
    }
}

void DialogUsageManager::handle(Message& event) {
    if (auto* terminated = dynamic_cast<ConnectionTerminated*>(&event)) {
        mReceivedOn = terminated->getFlow().flowKey;
        handleConnectionTerminated(terminated->getFlow().flowKey);
        return;
    }
    auto& received = dynamic_cast<ReceivedMessage&>(event);
    mReceivedOn = received.source().flowKey;
    auto* rung = dynamic_cast<RungInvite*>(&received);
    mEarlyRinging = rung != nullptr ? rung->sharedRinging() : nullptr;
    mCancelAnswered = dynamic_cast<AnsweredCancel*>(&received) != nullptr;
    // Held here too: a nested loop's handling of another message must not free this one.
    const std::shared_ptr<const SipMessage> message = received.releaseMessage();
    mReceived = message;
    if (message->isRequest()) {
        handleRequest(*message);
    } else {
        handleResponse(*message, received.source().flowKey);
    }
}

std::shared_ptr<const SipMessage> DialogUsageManager::keepReceived(
    const SipMessage& message) const {
    if (mReceived.get() == &message) {
        return mReceived;
    }
    if (mEarlyRinging.get() == &message) {
        return mEarlyRinging;
    }
    return std::make_shared<const SipMessage>(message);
}

void DialogUsageManager::handleConnectionTerminated(FlowKey flow) {
    ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::info)
        << L"connection " << flow << L" closed";
    std::vector<DialogSet*> sets;
    for (auto& [id, set] : mDialogSets) {
        sets.push_back(set.get());
    }
    for (DialogSet* set : sets) {
        set->flowTerminated(flow);
    }
    // A copy: a listener may unregister itself or another.
    const auto listeners = mConnectionListeners;
    for (const auto& [registration, listener] : listeners) {
        if (mConnectionListeners.count(registration) != 0) {
            listener(flow);
        }
    }
}

void DialogUsageManager::handleRequest(const SipMessage& request) {
    if ((request.method() == ACK || request.method() == CANCEL) && routeAckOrCancel(request)) {
        return;
    }
    const bool inDialog = request.header(h_To).exists(p_tag);
    if (request.method() == ACK || request.method() == CANCEL) {
        // The transaction layer has answered the CANCEL; only an INVITE usage acts on either.
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::debug)
            << request.methodStr() << L" taken by no usage";
    } else if (mShuttingDown && !inDialog) {
        reply(request, 503);
    } else if (auto rejection = RequestValidator::check(request, *mMasterProfile)) {
        rejection->header(h_To).param(p_tag) = localTagFor(request);
        sendResponse(*rejection);
    } else if (inDialog) {
        handleInDialogRequest(request);
    } else if (mMergedRequests->isMerged(request,
                                         mMasterProfile->checkReqUriInMergeDetectionEnabled())) {
        reply(request, 482);
    } else {
        handleOutOfDialogRequest(request);
    }
}

void DialogUsageManager::handleInDialogRequest(const SipMessage& request) {
    auto set = mDialogSets.find(OwnSetId(request, false));
    Dialog* dialog = set == mDialogSets.end()
                         ? nullptr
                         : set->second->findDialog(request.header(h_From).param(p_tag));
    if (dialog == nullptr && request.method() == NOTIFY && set != mDialogSets.end() &&
        set->second->dispatchNotifyForNewDialog(request)) {
        // The first NOTIFY of a fork of a SUBSCRIBE this agent sent (RFC 6665 4.1.2.4).
        return;
    }
    if (dialog == nullptr) {
        // RFC 3261 12.2.2: a request for a dialog this agent does not have.
        reply(request, 481);
    } else if (!dialog->acceptRequest(request)) {
        reply(request, 500);
    } else if (!set->second->dispatchInDialogRequest(request)) {
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::info)
            << L"no usage of the dialog takes " << request.methodStr();
        reply(request, 481);
    }
}

bool DialogUsageManager::routeAckOrCancel(const SipMessage& request) {
    if (request.method() == ACK) {
        // An ACK for a 2xx carries the dialog's tags (RFC 3261 13.2.2.4).
        auto set = mDialogSets.find(OwnSetId(request, false));
        return set != mDialogSets.end() &&
               set->second->findDialog(request.header(h_From).param(p_tag)) != nullptr &&
               set->second->dispatchInDialogRequest(request);
    }
    // A CANCEL carries no To tag; it names its INVITE by Call-ID, From tag and branch (9.2).
    for (auto& [id, set] : mDialogSets) {
        if (id.getCallId() == request.header(h_CallId).value() && set->dispatchCancel(request)) {
            return true;
        }
    }
    return false;
}

void DialogUsageManager::handleNewInvite(const SipMessage& invite) {
    std::unique_ptr<AppDialogSet> app = mAppDialogSetFactory->createAppDialogSet(*this, invite);
    std::shared_ptr<UserProfile> profile = app->selectUASUserProfile(invite);
    if (!profile) {
        profile = getMasterUserProfile();
    }
    DialogSetId id(invite.header(h_CallId).value(), localTagFor(invite));
    DialogSet& set = addDialogSet(std::make_unique<DialogSet>(*this, id, std::move(app), profile));
    set.dispatchNewInvite(invite, *mInviteSessionHandler, mReceivedOn, mEarlyRinging.get());
}

void DialogUsageManager::handleOutOfDialogRequest(const SipMessage& request) {
    if (request.method() == INVITE && mInviteSessionHandler != nullptr) {
        handleNewInvite(request);
        return;
    }
    if (request.method() == BYE && mInviteSessionHandler != nullptr) {
        // RFC 3261 15.1.2: a BYE that matches no call of an agent that takes calls.
        reply(request, 481);
        return;
    }
    if (request.method() == MESSAGE && mServerPagerMessageHandler != nullptr) {
        std::unique_ptr<AppDialogSet> app =
            mAppDialogSetFactory->createAppDialogSet(*this, request);
        std::shared_ptr<UserProfile> profile = app->selectUASUserProfile(request);
        DialogSetId id(request.header(h_CallId).value(), Helper::computeTag());
        DialogSet& set =
            addDialogSet(std::make_unique<DialogSet>(*this, id, std::move(app), profile));
        set.dispatchPagerMessage(request, *mServerPagerMessageHandler);
        return;
    }
    auto handler = mOutOfDialogHandlers.find(request.method());
    if (handler == mOutOfDialogHandlers.end() || handler->second == nullptr) {
        // Allowed, but nothing here takes it.
        auto response = RequestValidator::makeMethodNotAllowed(request, *mMasterProfile);
        response->header(h_To).param(p_tag) = Helper::computeTag();
        sendResponse(*response);
        return;
    }
    std::unique_ptr<AppDialogSet> app = mAppDialogSetFactory->createAppDialogSet(*this, request);
    std::shared_ptr<UserProfile> profile = app->selectUASUserProfile(request);
    DialogSetId id(request.header(h_CallId).value(), Helper::computeTag());
    DialogSet& set = addDialogSet(std::make_unique<DialogSet>(*this, id, std::move(app), profile));
    set.dispatchOutOfDialogRequest(request, *handler->second);
}

void DialogUsageManager::handleResponse(const SipMessage& response, FlowKey receivedOn) {
    auto set = mDialogSets.find(OwnSetId(response, true));
    if (set == mDialogSets.end()) {
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::info)
            << L"response for no dialog set, dropped";
        return;
    }
    set->second->dispatchResponse(response, receivedOn);
}

void DialogUsageManager::reply(const SipMessage& request, int code) {
    auto response = Helper::makeResponse(request, code);
    if (!response->header(h_To).exists(p_tag)) {
        response->header(h_To).param(p_tag) = localTagFor(request);
    }
    sendResponse(*response);
}

std::string DialogUsageManager::localTagFor(const SipMessage& request) const {
    // mEarlyRinging belongs to the message being handled; only its INVITE is out of dialog.
    if (mEarlyRinging != nullptr && request.method() == INVITE &&
        !request.header(h_To).exists(p_tag)) {
        return mEarlyRinging->header(h_To).param(p_tag);
    }
    return Helper::computeTag();
}

DialogSet& DialogUsageManager::addDialogSet(std::unique_ptr<DialogSet> dialogSet) {
    DialogSet& added = *dialogSet;
    mDialogSets[dialogSet->getId()] = std::move(dialogSet);
    return added;
}

void DialogUsageManager::shutdown(DumShutdownHandler* handler) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    mShuttingDown = true;
    mShutdownHandler = handler;
    setEarlyProvisionalHandler(nullptr);
    std::vector<DialogSet*> sets;
    for (auto& [id, set] : mDialogSets) {
        sets.push_back(set.get());
    }
    for (DialogSet* set : sets) {
        set->end();
    }
    collectGarbage();
}

void DialogUsageManager::forceShutdown(DumShutdownHandler* handler) {
    ORLISK_DCHECK_RUN_ON(mThreadChecker);
    mShuttingDown = true;
    mShutdownHandler = handler;
    setEarlyProvisionalHandler(nullptr);
    mDeadUsages.clear();
    mDialogSets.clear();
    mEmptyDialogSets.clear();
    // Its timers live on this loop: they go here and now, not with this object, which a stack
    // thread left running may be the last to hold.
    mMergedRequests = std::make_unique<MergedRequestDetector>();
    checkShutdown();
    // The forced shutdown hands the manager over: the stack thread processes what is left.
    mThreadChecker.Detach();
}

namespace {

Tuple FlowTuple(FlowKey flow) {
    Tuple tuple;
    tuple.flowKey = flow;
    return tuple;
}

}  // namespace

void DialogUsageManager::onReceivedRequest(std::unique_ptr<SipMessage> request, FlowKey flow) {
    if (std::vector<std::unique_ptr<SipMessage>> early = ringEarly(*request); !early.empty()) {
        // Sent before the INVITE is queued: any answer the usage manager's thread makes
        // reaches the transaction layer after them, and waking that thread does not hold up the
        // 180 (it could take the queuing thread's processor first).
        // All but the last go as they are; the last is kept for the usage manager to adopt.
        for (std::size_t i = 0; i + 1 < early.size(); ++i) {
            mQueuingLayer.sendResponse(std::move(early[i]));
        }
        sendResponseFromQueuingThread(*early.back());
        mQueue.post(std::make_unique<RungInvite>(std::move(request), FlowTuple(flow),
                                                 std::move(early.back())));
        return;
    }
    ReadNotifyBodyAhead(*request);
    mQueue.post(std::make_unique<ReceivedMessage>(std::move(request), FlowTuple(flow)));
}

std::vector<std::unique_ptr<SipMessage>> DialogUsageManager::ringEarly(const SipMessage& request) {
    std::shared_ptr<EarlyProvisionalHandler> handler;
    std::shared_ptr<const MasterProfile> master;
    {
        std::lock_guard<std::mutex> lock(mEarlyMutex);
        handler = mEarlyHandler;
        master = mEarlyMasterProfile;
    }
    if (!handler || request.method() != INVITE) {
        return {};
    }
    try {
        // Whatever the usage manager would refuse is left to it, so no 180 comes before a
        // refusal it could have foreseen.
        if (request.header(h_To).exists(p_tag) || RequestValidator::check(request, *master) ||
            ServerInviteSession::refusal(request, *master) != 0) {
            return {};
        }
        std::shared_ptr<const UserProfile> profile = handler->ringingProfile(request);
        if (!profile) {
            return {};
        }
        // RFC 3261 12.1.1: the first of them opens the early dialog, with this agent's tag and
        // Contact; the others are in the same dialog.
        const std::string tag = Helper::computeTag();
        std::vector<std::unique_ptr<SipMessage>> early;
        for (int code : handler->provisionalCodes()) {
            auto provisional = Helper::makeResponse(request, code);
            provisional->header(h_To).param(p_tag) = tag;
            if (request.exists(h_RecordRoutes)) {
                provisional->header(h_RecordRoutes) = request.header(h_RecordRoutes);
            }
            BaseCreator::addContact(*provisional, *profile);
            handler->decorate(request, *provisional);
            early.push_back(std::move(provisional));
        }
        return early;
    } catch (const std::exception& e) {
        // A malformed INVITE gets its answer from the usage manager's thread.
        ORLISK_LOG(g_dialogUsageManagerChannel, orlisk::sev::info)
            << L"INVITE not rung early: " << e.what();
        return {};
    }
}

void DialogUsageManager::onReceivedResponse(std::unique_ptr<SipMessage> response, FlowKey flow) {
    mQueue.post(std::make_unique<ReceivedMessage>(std::move(response), FlowTuple(flow)));
}

void DialogUsageManager::onCancelled(std::unique_ptr<SipMessage> cancel, FlowKey flow) {
    mQueue.post(std::make_unique<AnsweredCancel>(std::move(cancel), FlowTuple(flow)));
}

void DialogUsageManager::onConnectionTerminated(FlowKey flow) {
    mQueue.post(std::make_unique<ConnectionTerminated>(FlowTuple(flow), std::string()));
}

void DialogUsageManager::sendRequest(const SipMessage& request, const UserProfile& profile) {
    SendTarget target;
    const auto& routes = request.header(h_Routes);
    if (!routes.empty()) {
        target.destination = routes.front().uri();
    } else if (profile.hasOutboundProxy()) {
        target.destination = profile.getOutboundProxy();
    } else {
        target.destination = request.header(h_RequestLine).uri();
    }
    if (profile.clientOutboundEnabled()) {
        target.flow = profile.getClientOutboundFlowTuple();
    }
    mTransactionLayer.sendRequest(std::make_unique<SipMessage>(request), target);
}

void DialogUsageManager::sendResponse(const SipMessage& response) {
    mTransactionLayer.sendResponse(std::make_unique<SipMessage>(response));
}

void DialogUsageManager::sendResponseFromQueuingThread(const SipMessage& response) {
    mQueuingLayer.sendResponse(std::make_unique<SipMessage>(response));
}

void DialogUsageManager::destroyLater(std::unique_ptr<BaseUsage> usage) {
    mDeadUsages.push_back(std::move(usage));
    scheduleCleanup();
}

void DialogUsageManager::scheduleCleanup() {
    if (!*mCleanupPosted) {
        *mCleanupPosted = true;
        std::weak_ptr<bool> alive = mCleanupPosted;
        mLoop.Post([this, alive] {
            if (auto flag = alive.lock()) {
                *flag = false;
                collectGarbage();
            }
        });
    }
}

void DialogUsageManager::dialogSetEmpty(const DialogSetId& id) {
    mEmptyDialogSets.push_back(id);
    scheduleCleanup();
}

void DialogUsageManager::collectGarbage() {
    mDeadUsages.clear();
    std::vector<DialogSetId> empty;
    empty.swap(mEmptyDialogSets);
    for (const DialogSetId& id : empty) {
        auto it = mDialogSets.find(id);
        if (it != mDialogSets.end() && it->second->isEmpty()) {
            mDialogSets.erase(it);
        }
    }
    checkShutdown();
}

void DialogUsageManager::checkShutdown() {
    if (mShutdownHandler != nullptr && mDialogSets.empty()) {
        DumShutdownHandler* handler = mShutdownHandler;
        mShutdownHandler = nullptr;
        handler->onDumCanBeDeleted();
    }
}

}  // namespace sip
