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
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dumshutdownhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/mergedrequestdetector.h"
#include "sipstack/dum/requestvalidator.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/itransactionlayer.h"

namespace sip {
namespace {

orlisk::LogChannel channel(L"sipdum");

// The id of the dialog set a message belongs to as seen from this agent: for requests it
// sent (and their responses) the From tag is ours, for requests it received the To tag.
DialogSetId OwnSetId(const SipMessage& message, bool sentByUs) {
    const NameAddr& own = sentByUs ? message.header(h_From) : message.header(h_To);
    return DialogSetId(message.header(h_CallId).value(), own.param(p_tag));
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

}  // namespace

DialogUsageManager::DialogUsageManager(ITransactionLayer& transactionLayer)
    : mTransactionLayer(transactionLayer),
      mLoop(orlisk::IEventLoop::CurrentFor("the usage manager")),
      mMasterProfile(std::make_shared<MasterProfile>()),
      mAppDialogSetFactory(std::make_unique<AppDialogSetFactory>()),
      mClientAuthManager(std::make_unique<ClientAuthManager>()),
      mMergedRequests(std::make_unique<MergedRequestDetector>()),
      mCleanupPosted(std::make_shared<bool>(false)) {}

DialogUsageManager::~DialogUsageManager() {
    mDeadUsages.clear();
    mDialogSets.clear();
}

void DialogUsageManager::setMasterProfile(std::shared_ptr<MasterProfile> profile) {
    mMasterProfile = std::move(profile);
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

void DialogUsageManager::addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler) {
    mOutOfDialogHandlers[method] = handler;
}

int DialogUsageManager::registerForConnectionTermination(ConnectionTerminatedListener listener) {
    mConnectionListeners.emplace(++mLastRegistration, std::move(listener));
    return mLastRegistration;
}

void DialogUsageManager::unRegisterForConnectionTermination(int registration) {
    mConnectionListeners.erase(registration);
}

void DialogUsageManager::setWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    mWakeup = std::move(wakeup);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeOutOfDialogRequest(
    OutOfDialogRequestOptions options) {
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

void DialogUsageManager::send(std::shared_ptr<SipMessage> request) {
    auto it = mDialogSets.find(OwnSetId(*request, true));
    if (it == mDialogSets.end()) {
        throw BaseException("request was not made by this usage manager or its set has ended");
    }
    if (request->method() == REGISTER) {
        it->second->sendRegistration(std::move(request), mClientRegistrationHandler);
        return;
    }
    auto handler = mOutOfDialogHandlers.find(request->method());
    it->second->sendOutOfDialogRequest(
        std::move(request), handler == mOutOfDialogHandlers.end() ? nullptr : handler->second);
}

bool DialogUsageManager::process() {
    Event event;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        if (mQueue.empty()) {
            return false;
        }
        event = std::move(mQueue.front());
        mQueue.pop_front();
    }
    try {
        handle(event);
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::error) << L"message dropped: " << e.what();
    }
    collectGarbage();
    return true;
}

void DialogUsageManager::handle(Event& event) {
    if (!event.message) {
        handleConnectionTerminated(event.flow);
    } else if (event.message->isRequest()) {
        handleRequest(*event.message);
    } else {
        handleResponse(*event.message, event.flow);
    }
}

void DialogUsageManager::handleConnectionTerminated(FlowKey flow) {
    ORLISK_LOG(channel, orlisk::sev::info) << L"connection " << flow << L" closed";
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
    const bool inDialog = request.header(h_To).exists(p_tag);
    if (request.method() == ACK || request.method() == CANCEL) {
        // The transaction layer has answered the CANCEL; only an INVITE usage acts on either.
        ORLISK_LOG(channel, orlisk::sev::debug) << request.methodStr() << L" taken by no usage";
    } else if (mShuttingDown && !inDialog) {
        reply(request, 503);
    } else if (auto rejection = RequestValidator::check(request, *mMasterProfile)) {
        rejection->header(h_To).param(p_tag) = Helper::computeTag();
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
    if (dialog == nullptr) {
        // RFC 3261 12.2.2: a request for a dialog this agent does not have.
        reply(request, 481);
    } else if (!dialog->acceptRequest(request)) {
        reply(request, 500);
    } else {
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"no usage of the dialog takes " << request.methodStr();
        reply(request, 481);
    }
}

void DialogUsageManager::handleOutOfDialogRequest(const SipMessage& request) {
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
        ORLISK_LOG(channel, orlisk::sev::info) << L"response for no dialog set, dropped";
        return;
    }
    set->second->dispatchResponse(response, receivedOn);
}

void DialogUsageManager::reply(const SipMessage& request, int code) {
    auto response = Helper::makeResponse(request, code);
    if (!response->header(h_To).exists(p_tag)) {
        response->header(h_To).param(p_tag) = Helper::computeTag();
    }
    sendResponse(*response);
}

DialogSet& DialogUsageManager::addDialogSet(std::unique_ptr<DialogSet> dialogSet) {
    DialogSet& added = *dialogSet;
    mDialogSets[dialogSet->getId()] = std::move(dialogSet);
    return added;
}

void DialogUsageManager::shutdown(DumShutdownHandler* handler) {
    mShuttingDown = true;
    mShutdownHandler = handler;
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
    mShuttingDown = true;
    mShutdownHandler = handler;
    mDeadUsages.clear();
    mDialogSets.clear();
    mEmptyDialogSets.clear();
    checkShutdown();
}

void DialogUsageManager::onReceivedRequest(std::unique_ptr<SipMessage> request, FlowKey flow) {
    enqueue(Event{std::move(request), flow});
}

void DialogUsageManager::onReceivedResponse(std::unique_ptr<SipMessage> response, FlowKey flow) {
    enqueue(Event{std::move(response), flow});
}

void DialogUsageManager::onConnectionTerminated(FlowKey flow) { enqueue(Event{nullptr, flow}); }

void DialogUsageManager::enqueue(Event event) {
    std::function<void()> wakeup;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mQueue.push_back(std::move(event));
        wakeup = mWakeup;
    }
    if (wakeup) {
        wakeup();
    }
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
