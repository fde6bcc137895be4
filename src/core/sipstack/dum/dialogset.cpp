#include "sipstack/dum/dialogset.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/appdialog.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientoutofdialogreq.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/dum/clientpublication.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/outgoinginvite.h"
#include "sipstack/dum/outofdialoghandler.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/dum/serveroutofdialogreq.h"
#include "sipstack/dum/serverpagermessage.h"
#include "sipstack/dum/serverpagermessagehandler.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_dialogSetChannel(L"sipdum");

}  // namespace

DialogSet::DialogSet(DialogUsageManager& dum, DialogSetId id,
                     std::unique_ptr<AppDialogSet> appDialogSet,
                     std::shared_ptr<UserProfile> profile)
    : mDum(dum),
      mId(std::move(id)),
      mAppDialogSet(std::move(appDialogSet)),
      mUserProfile(std::move(profile)) {
    mAppDialogSet->attach(this);
}

DialogSet::~DialogSet() {
    mDum.getClientAuthManager().clearAuthenticationState(mId);
    mClientOutOfDialogReq.reset();
    mClientRegistration.reset();
    mServerOutOfDialogReq.reset();
    mClientPublication.reset();
    mClientPagerMessage.reset();
    mServerPagerMessage.reset();
    mClientSubscriptions.clear();
    mServerSubscriptions.clear();
    mInviteSessions.clear();
    mOutgoingInvite.reset();
    mDialogs.clear();
    mAppDialogSet->attach(nullptr);
}

bool DialogSet::isEmpty() const {
    return !mClientOutOfDialogReq && !mClientRegistration && !mServerOutOfDialogReq &&
           !mClientPublication && !mClientPagerMessage && !mServerPagerMessage &&
           mDialogs.empty() && mInviteSessions.empty() && mServerSubscriptions.empty() &&
           mClientSubscriptions.empty() && !(mOutgoingInvite && mOutgoingInvite->isPending());
}

void DialogSet::end() {
    mEnding = true;
    if (mClientOutOfDialogReq) {
        mClientOutOfDialogReq->end();
    }
    if (mServerOutOfDialogReq) {
        mServerOutOfDialogReq->end();
    }
    if (mClientRegistration) {
        mClientRegistration->end();
    }
    if (mClientPublication) {
        mClientPublication->end();
    }
    if (mClientPagerMessage) {
        mClientPagerMessage->end();
    }
    if (mServerPagerMessage) {
        mServerPagerMessage->end();
    }
    if (mOutgoingInvite) {
        mOutgoingInvite->cancel();
    }
    for (ServerSubscription* subscription : serverSubscriptions()) {
        subscription->end();
    }
    for (ClientSubscription* subscription : clientSubscriptions()) {
        subscription->end();
    }
    for (InviteSession* session : inviteSessions()) {
        session->end();
    }
    if (isEmpty()) {
        mDum.dialogSetEmpty(mId);
    }
}

void DialogSet::sendOutOfDialogRequest(std::shared_ptr<SipMessage> request,
                                       OutOfDialogHandler* handler) {
    mDum.getClientAuthManager().addAuthentication(*request);
    mClientOutOfDialogReq = std::make_unique<ClientOutOfDialogReq>(mDum, *this, request, handler);
    mDum.sendRequest(*request, *mUserProfile);
}

void DialogSet::sendRegistration(std::shared_ptr<SipMessage> request,
                                 ClientRegistrationHandler* handler) {
    mClientRegistration = std::make_unique<ClientRegistration>(mDum, *this, std::move(request),
                                                               mUserProfile, handler);
    mClientRegistration->send();
}

void DialogSet::sendSubscription(std::shared_ptr<SipMessage> request,
                                 ClientSubscriptionHandler& handler) {
    mDum.getClientAuthManager().addAuthentication(*request);
    mSubscribe = request;
    mSubscriptionHandler = &handler;
    addClientSubscription(
        std::make_unique<ClientSubscription>(mDum, *this, handler, std::move(request), nullptr))
        .send();
}

void DialogSet::sendPublication(std::shared_ptr<SipMessage> request,
                                ClientPublicationHandler& handler) {
    mDum.getClientAuthManager().addAuthentication(*request);
    mClientPublication =
        std::make_unique<ClientPublication>(mDum, *this, std::move(request), handler);
    mClientPublication->send();
}

ClientPagerMessageHandle DialogSet::makePagerMessage(std::shared_ptr<SipMessage> request,
                                                     ClientPagerMessageHandler* handler) {
    mClientPagerMessage =
        std::make_unique<ClientPagerMessage>(mDum, *this, std::move(request), handler);
    return mClientPagerMessage->getHandle();
}

void DialogSet::dispatchPagerMessage(const SipMessage& request,
                                     ServerPagerMessageHandler& handler) {
    mServerPagerMessage = std::make_unique<ServerPagerMessage>(mDum, *this, request);
    try {
        handler.onMessageArrived(mServerPagerMessage->getHandle(), request);
    } catch (...) {
        // The sender still gets an answer (500) when the application fails on its MESSAGE.
        if (mServerPagerMessage) {
            mServerPagerMessage->end();
        }
        throw;
    }
}

bool DialogSet::dispatchNotifyForNewDialog(const SipMessage& notify) {
    const std::string& remoteTag = notify.header(h_From).param(p_tag);
    if (!mSubscribe || mEnding || mSubscriptionTags.count(remoteTag) != 0) {
        return false;
    }
    // The subscription still waiting for its dialog takes the first fork; later forks get one
    // each.
    ClientSubscription* subscription = nullptr;
    for (ClientSubscription* candidate : clientSubscriptions()) {
        if (candidate->getDialog() == nullptr && !candidate->isTerminated() &&
            candidate->matches(notify)) {
            subscription = candidate;
        }
    }
    if (subscription == nullptr && !ClientSubscription::sameEvent(*mSubscribe, notify)) {
        return false;
    }
    // The dialog continues the CSeq space of the SUBSCRIBE that made it.
    const SipMessage& subscribe =
        subscription != nullptr ? *subscription->getSubscribe() : *mSubscribe;
    Dialog& dialog = addDialog(
        Dialog::makeSubscriber(subscribe, notify, mAppDialogSet->createAppDialog(notify)));
    mSubscriptionTags.insert(remoteTag);
    if (subscription != nullptr) {
        subscription->bind(dialog);
    } else {
        subscription = &addClientSubscription(std::make_unique<ClientSubscription>(
            mDum, *this, *mSubscriptionHandler, std::make_shared<SipMessage>(*mSubscribe),
            &dialog));
    }
    subscription->dispatchNotify(notify);
    return true;
}

void DialogSet::flowTerminated(FlowKey flow) {
    if (mClientRegistration) {
        mClientRegistration->flowTerminated(flow);
    }
    for (ClientSubscription* subscription : clientSubscriptions()) {
        subscription->flowTerminated(flow);
    }
    for (InviteSession* session : inviteSessions()) {
        session->flowTerminated(flow);
    }
}

void DialogSet::dispatchResponse(const SipMessage& response, FlowKey receivedOn) {
    if (ServerSubscription* subscription = findServerSubscription(response)) {
        subscription->dispatchResponse(response);
        return;
    }
    if (dispatchInviteResponse(response, receivedOn) ||
        dispatchSubscriptionResponse(response, receivedOn) ||
        dispatchPublicationResponse(response, receivedOn) ||
        dispatchPagerResponse(response, receivedOn)) {
        return;
    }
    if (mClientRegistration) {
        SipMessage& request = mClientRegistration->getRequest();
        if (response.header(h_CSeq).sequence() != request.header(h_CSeq).sequence()) {
            return;
        }
        if (!mEnding && answerChallenge(request, response, receivedOn)) {
            return;
        }
        mClientRegistration->dispatch(response, receivedOn);
        return;
    }
    if (!mClientOutOfDialogReq) {
        ORLISK_LOG(g_dialogSetChannel, orlisk::sev::info)
            << L"response for no pending request, dropped";
        return;
    }
    SipMessage& request = mClientOutOfDialogReq->getRequest();
    if (response.header(h_CSeq).sequence() != request.header(h_CSeq).sequence()) {
        return;
    }
    if (!mEnding && answerChallenge(request, response, receivedOn)) {
        return;
    }
    mClientOutOfDialogReq->dispatch(response);
}

bool DialogSet::answerChallenge(SipMessage& request, const SipMessage& response,
                                FlowKey receivedOn) {
    if (!mDum.getClientAuthManager().handle(*mUserProfile, request, response, receivedOn)) {
        return false;
    }
    // A new attempt is a new transaction: next CSeq, fresh branch (RFC 3261 22.2). The branch is
    // kept in the request so that a CANCEL of a challenged INVITE matches it.
    ++request.header(h_CSeq).sequence();
    request.header(h_Vias).front().param(p_branch) = Helper::computeBranch();
    mDum.sendRequest(request, *mUserProfile);
    return true;
}

bool DialogSet::dispatchSubscriptionResponse(const SipMessage& response, FlowKey receivedOn) {
    if (response.method() != SUBSCRIBE) {
        return false;
    }
    for (ClientSubscription* subscription : clientSubscriptions()) {
        if (!subscription->answers(response)) {
            continue;
        }
        if (subscription->getDialog() == nullptr) {
            // The set's own SUBSCRIBE, before any dialog: a challenge is answered here as for
            // every first request; a 2xx makes the dialog of the fork that sent it.
            if (!mEnding && answerChallenge(*subscription->getSubscribe(), response, receivedOn)) {
                return true;
            }
            const int code = response.header(h_StatusLine).statusCode();
            const std::string& toTag = response.header(h_To).param(p_tag);
            if (code >= 200 && code < 300 && !toTag.empty()) {
                Dialog* dialog = findDialog(toTag);
                if (dialog == nullptr) {
                    mSubscriptionTags.insert(toTag);
                    dialog = &addDialog(Dialog::makeUac(*subscription->getSubscribe(), response,
                                                        mAppDialogSet->createAppDialog(response)));
                }
                subscription->bind(*dialog);
            }
        }
        subscription->dispatchResponse(response);
        return true;
    }
    ORLISK_LOG(g_dialogSetChannel, orlisk::sev::info)
        << L"SUBSCRIBE response for no subscription, dropped";
    return true;
}

bool DialogSet::dispatchPublicationResponse(const SipMessage& response, FlowKey receivedOn) {
    if (response.method() != PUBLISH || !mClientPublication) {
        return false;
    }
    SipMessage& request = mClientPublication->getRequest();
    if (response.header(h_CSeq).sequence() != request.header(h_CSeq).sequence()) {
        return true;
    }
    if (!mEnding && answerChallenge(request, response, receivedOn)) {
        return true;
    }
    mClientPublication->dispatch(response);
    return true;
}

bool DialogSet::dispatchPagerResponse(const SipMessage& response, FlowKey receivedOn) {
    if (response.method() != MESSAGE || !mClientPagerMessage) {
        return false;
    }
    SipMessage* request = mClientPagerMessage->pendingRequest();
    if (request == nullptr ||
        response.header(h_CSeq).sequence() != request->header(h_CSeq).sequence()) {
        return true;
    }
    if (!mEnding && answerChallenge(*request, response, receivedOn)) {
        return true;
    }
    mClientPagerMessage->dispatch(response);
    return true;
}

void DialogSet::dispatchOutOfDialogRequest(const SipMessage& request, OutOfDialogHandler& handler) {
    mServerOutOfDialogReq = std::make_unique<ServerOutOfDialogReq>(mDum, *this, request);
    try {
        handler.onReceivedRequest(mServerOutOfDialogReq->getHandle(), request);
    } catch (...) {
        // The peer still gets an answer (500) when the application fails on its request.
        if (mServerOutOfDialogReq) {
            mServerOutOfDialogReq->end();
        }
        throw;
    }
}

void DialogSet::sendResponse(SipMessage& response) {
    NameAddr& to = response.header(h_To);
    if (!to.exists(p_tag) && response.header(h_StatusLine).statusCode() > 100) {
        to.param(p_tag) = mId.getLocalTag();
    }
    mDum.sendResponse(response);
}

Dialog* DialogSet::findDialog(const std::string& remoteTag) {
    auto it = mDialogs.find(remoteTag);
    return it == mDialogs.end() ? nullptr : it->second.get();
}

Dialog& DialogSet::addDialog(std::unique_ptr<Dialog> dialog) {
    Dialog& added = *dialog;
    mDialogs[dialog->getId().getRemoteTag()] = std::move(dialog);
    return added;
}

void DialogSet::usageEnded(BaseUsage& usage) {
    for (auto it = mInviteSessions.begin(); it != mInviteSessions.end(); ++it) {
        if (it->second.get() == &usage) {
            mDum.destroyLater(std::move(it->second));
            mInviteSessions.erase(it);
            break;
        }
    }
    for (auto it = mServerSubscriptions.begin(); it != mServerSubscriptions.end(); ++it) {
        if (it->get() == &usage) {
            mDum.destroyLater(std::move(*it));
            mServerSubscriptions.erase(it);
            break;
        }
    }
    for (auto it = mClientSubscriptions.begin(); it != mClientSubscriptions.end(); ++it) {
        if (it->get() == &usage) {
            mDum.destroyLater(std::move(*it));
            mClientSubscriptions.erase(it);
            break;
        }
    }
    if (mClientOutOfDialogReq.get() == &usage) {
        mDum.destroyLater(std::move(mClientOutOfDialogReq));
    } else if (mClientRegistration.get() == &usage) {
        mDum.destroyLater(std::move(mClientRegistration));
    } else if (mServerOutOfDialogReq.get() == &usage) {
        mDum.destroyLater(std::move(mServerOutOfDialogReq));
    } else if (mClientPublication.get() == &usage) {
        mDum.destroyLater(std::move(mClientPublication));
    } else if (mClientPagerMessage.get() == &usage) {
        mDum.destroyLater(std::move(mClientPagerMessage));
    } else if (mServerPagerMessage.get() == &usage) {
        mDum.destroyLater(std::move(mServerPagerMessage));
    }
    if (isEmpty()) {
        mDum.dialogSetEmpty(mId);
    }
}

std::unique_ptr<Dialog> DialogSet::releaseDialog(const std::string& remoteTag) {
    auto it = mDialogs.find(remoteTag);
    if (it == mDialogs.end()) {
        return nullptr;
    }
    // Subscriptions in the dialog cannot outlive it: they end with it, sending nothing.
    for (ServerSubscription* subscription : serverSubscriptions()) {
        if (&subscription->getDialog() == it->second.get()) {
            subscription->dialogGone();
        }
    }
    for (ClientSubscription* subscription : clientSubscriptions()) {
        if (subscription->getDialog() == it->second.get()) {
            subscription->dialogGone();
        }
    }
    std::unique_ptr<Dialog> dialog = std::move(it->second);
    mDialogs.erase(it);
    return dialog;
}

void DialogSet::sendInvite(std::shared_ptr<SipMessage> invite, InviteSessionHandler& handler) {
    mDum.getClientAuthManager().addAuthentication(*invite);
    mOutgoingInvite = std::make_unique<OutgoingInvite>(mDum, *this, std::move(invite), handler);
    mOutgoingInvite->send();
}

void DialogSet::cancelInvite() {
    if (mOutgoingInvite) {
        mOutgoingInvite->cancel();
    }
}

void DialogSet::dispatchNewInvite(const SipMessage& invite, InviteSessionHandler& handler,
                                  FlowKey flow, const SipMessage* ringing) {
    Dialog& dialog = addDialog(
        Dialog::makeUas(invite, mId.getLocalTag(), mAppDialogSet->createAppDialog(invite)));
    auto& session = static_cast<ServerInviteSession&>(addInviteSession(
        std::make_unique<ServerInviteSession>(mDum, *this, dialog, handler, invite)));
    session.noteFlow(flow);
    if (ringing != nullptr) {
        session.adoptProvisional(*ringing);
    }
    try {
        session.start();
    } catch (...) {
        // The caller still gets an answer (500) when the application fails on its INVITE.
        if (session.isEarly()) {
            session.reject(500);
        }
        throw;
    }
}

bool DialogSet::dispatchInDialogRequest(const SipMessage& request) {
    if (request.method() == SUBSCRIBE) {
        ServerSubscription* subscription = findServerSubscription(request);
        if (subscription != nullptr) {
            subscription->dispatchRequest(request);
        }
        // RFC 6665 4.2.1.2: a refresh of no subscription gets 481.
        return subscription != nullptr;
    }
    if (request.method() == NOTIFY) {
        const std::string& remoteTag = request.header(h_From).param(p_tag);
        for (ClientSubscription* subscription : clientSubscriptions()) {
            if (subscription->getDialog() != nullptr &&
                subscription->getDialog()->getId().getRemoteTag() == remoteTag &&
                subscription->matches(request)) {
                subscription->dispatchNotify(request);
                return true;
            }
        }
        // The first NOTIFY of a REFER's subscription; otherwise 481 (RFC 6665 4.1.3).
        InviteSession* session = findInviteSession(remoteTag);
        return session != nullptr && session->dispatchReferNotify(request);
    }
    InviteSession* session = findInviteSession(request.header(h_From).param(p_tag));
    if (session == nullptr) {
        return false;
    }
    session->dispatchRequest(request);
    return true;
}

bool DialogSet::dispatchCancel(const SipMessage& cancel) {
    for (InviteSession* session : inviteSessions()) {
        auto* server = dynamic_cast<ServerInviteSession*>(session);
        if (server != nullptr && server->matchesCancel(cancel)) {
            server->dispatchCancel(cancel);
            return true;
        }
    }
    return false;
}

InviteSession* DialogSet::findInviteSession(const std::string& remoteTag) {
    auto it = mInviteSessions.find(remoteTag);
    return it == mInviteSessions.end() ? nullptr : it->second.get();
}

InviteSession& DialogSet::addInviteSession(std::unique_ptr<InviteSession> session) {
    InviteSession& added = *session;
    mInviteSessions[session->getDialogId().getRemoteTag()] = std::move(session);
    return added;
}

std::vector<InviteSession*> DialogSet::inviteSessions() {
    std::vector<InviteSession*> sessions;
    for (auto& [tag, session] : mInviteSessions) {
        sessions.push_back(session.get());
    }
    return sessions;
}

ServerSubscription& DialogSet::addServerSubscription(
    std::unique_ptr<ServerSubscription> subscription) {
    mServerSubscriptions.push_back(std::move(subscription));
    return *mServerSubscriptions.back();
}

void DialogSet::notifyReferrer(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code == 100 || !mReferSubscription.isValid() || !mReferSubscription->isActive()) {
        return;
    }
    // RFC 3515 2.4.5: the status line of each response, as a sipfrag.
    const auto frag = Contents::createContents(
        Mime("message", "sipfrag"),
        "SIP/2.0 " + std::to_string(code) + " " + response.header(h_StatusLine).reason() + "\r\n");
    if (code < 200) {
        mReferSubscription->send(mReferSubscription->update(frag.get()));
    } else {
        mReferSubscription->end(ServerSubscription::TerminateReason::NoResource, frag.get());
        mReferSubscription = ServerSubscriptionHandle();
    }
}

ClientSubscription& DialogSet::addClientSubscription(
    std::unique_ptr<ClientSubscription> subscription) {
    mClientSubscriptions.push_back(std::move(subscription));
    return *mClientSubscriptions.back();
}

ClientSubscription* DialogSet::findClientSubscription(const std::string& remoteTag,
                                                      const std::string& eventType,
                                                      const std::string& id) {
    for (const auto& subscription : mClientSubscriptions) {
        if (subscription->getDialog() != nullptr &&
            subscription->getDialog()->getId().getRemoteTag() == remoteTag &&
            subscription->getEventType() == eventType && subscription->getId() == id) {
            return subscription.get();
        }
    }
    return nullptr;
}

std::vector<ClientSubscription*> DialogSet::clientSubscriptions() {
    std::vector<ClientSubscription*> out;
    for (const auto& subscription : mClientSubscriptions) {
        out.push_back(subscription.get());
    }
    return out;
}

std::vector<ServerSubscription*> DialogSet::serverSubscriptions() {
    std::vector<ServerSubscription*> out;
    for (const auto& subscription : mServerSubscriptions) {
        out.push_back(subscription.get());
    }
    return out;
}

ServerSubscription* DialogSet::findServerSubscription(const SipMessage& message) {
    // A request names the subscription's dialog by the peer's tag in From, a response by To.
    const std::string& remoteTag = message.isRequest() ? message.header(h_From).param(p_tag)
                                                       : message.header(h_To).param(p_tag);
    for (const auto& subscription : mServerSubscriptions) {
        if (subscription->getDialog().getId().getRemoteTag() != remoteTag) {
            continue;
        }
        if (message.isRequest() ? subscription->matches(message)
                                : subscription->sentNotify(message)) {
            return subscription.get();
        }
    }
    return nullptr;
}

bool DialogSet::dispatchInviteResponse(const SipMessage& response, FlowKey receivedOn) {
    if (mOutgoingInvite) {
        SipMessage& invite = mOutgoingInvite->getRequest();
        const bool ofInvite = response.method() == INVITE || response.method() == CANCEL;
        if (ofInvite && response.header(h_CSeq).sequence() == invite.header(h_CSeq).sequence()) {
            if (response.method() == INVITE && !mEnding && mOutgoingInvite->isPending() &&
                answerChallenge(invite, response, receivedOn)) {
                return true;
            }
            mOutgoingInvite->dispatch(response);
            if (response.method() == INVITE) {
                notifyReferrer(response);
            }
            if (InviteSession* session = findInviteSession(response.header(h_To).param(p_tag))) {
                session->noteFlow(receivedOn);
            }
            return true;
        }
    }
    if (mInviteSessions.empty()) {
        return false;
    }
    if (InviteSession* session = findInviteSession(response.header(h_To).param(p_tag))) {
        session->noteFlow(receivedOn);
        session->dispatchResponse(response);
    } else {
        ORLISK_LOG(g_dialogSetChannel, orlisk::sev::info)
            << L"response for no invite session, dropped";
    }
    return true;
}

}  // namespace sip
