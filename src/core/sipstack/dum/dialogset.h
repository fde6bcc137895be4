#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sipstack/dum/dialogsetid.h"
#include "sipstack/dum/handle.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

class AppDialogSet;
class BaseUsage;
class ClientOutOfDialogReq;
class ClientPagerMessage;
class ClientPagerMessageHandler;
class ClientPublication;
class ClientPublicationHandler;
class ClientRegistration;
class ClientRegistrationHandler;
class ClientSubscription;
class ClientSubscriptionHandler;
class Dialog;
class DialogUsageManager;
class InviteSession;
class InviteSessionHandler;
class OutOfDialogHandler;
class OutgoingInvite;
class ServerOutOfDialogReq;
class ServerPagerMessage;
class ServerPagerMessageHandler;
class ServerSubscription;
class SipMessage;
class UserProfile;

// Everything that one request started: the dialogs of its forks, the usages outside a dialog,
// the application's AppDialogSet and the profile it acts with. Answers digest challenges for
// its requests through the usage manager's ClientAuthManager. Owned by the usage manager, which
// deletes it once its last usage has ended; used on the usage manager's thread.
class DialogSet {
public:
    DialogSet(DialogUsageManager& dum, DialogSetId id, std::unique_ptr<AppDialogSet> appDialogSet,
              std::shared_ptr<UserProfile> profile);
    DialogSet(const DialogSet&) = delete;
    DialogSet& operator=(const DialogSet&) = delete;
    ~DialogSet();

    const DialogSetId& getId() const { return mId; }
    AppDialogSet& getAppDialogSet() { return *mAppDialogSet; }
    std::shared_ptr<UserProfile> getUserProfile() const { return mUserProfile; }
    // True once nothing is under way any more (no usage, no dialog).
    bool isEmpty() const;

    // Ends every usage; the set then goes.
    void end();

    // The request made for this set is sent (makeOutOfDialogRequest, then send).
    void sendOutOfDialogRequest(std::shared_ptr<SipMessage> request, OutOfDialogHandler* handler);
    // The REGISTER made for this set is sent (makeRegistration, then send).
    void sendRegistration(std::shared_ptr<SipMessage> request, ClientRegistrationHandler* handler);
    // The SUBSCRIBE made for this set is sent (makeSubscription, then send).
    void sendSubscription(std::shared_ptr<SipMessage> request, ClientSubscriptionHandler& handler);
    // The PUBLISH made for this set is sent (makePublication, then send).
    void sendPublication(std::shared_ptr<SipMessage> request, ClientPublicationHandler& handler);
    // The set's pager usage, whose MESSAGEs are built from `request`.
    ClientPagerMessageHandle makePagerMessage(std::shared_ptr<SipMessage> request,
                                              ClientPagerMessageHandler* handler);
    // A MESSAGE outside any dialog that starts this set.
    void dispatchPagerMessage(const SipMessage& request, ServerPagerMessageHandler& handler);
    // The set's SUBSCRIBE as first sent; a subscription that starts over sends it again.
    std::shared_ptr<SipMessage> initialSubscribe() const { return mSubscribe; }
    // A NOTIFY for a dialog the set does not have yet: the first of a fork of the set's
    // SUBSCRIBE makes its dialog and subscription (RFC 6665 4.1.2.4). False when it is not one.
    bool dispatchNotifyForNewDialog(const SipMessage& notify);
    void dispatchResponse(const SipMessage& response, FlowKey receivedOn);
    // A connection closed; the registration over it is told.
    void flowTerminated(FlowKey flow);
    // A request outside any dialog that starts this set.
    void dispatchOutOfDialogRequest(const SipMessage& request, OutOfDialogHandler& handler);
    // Sends a response to a request of this set, with the set's tag as To tag.
    void sendResponse(SipMessage& response);

    Dialog* findDialog(const std::string& remoteTag);
    Dialog& addDialog(std::unique_ptr<Dialog> dialog);
    // Takes a dialog out of the set; its ending usage keeps it until it is deleted.
    std::unique_ptr<Dialog> releaseDialog(const std::string& remoteTag);

    // The INVITE made for this set is sent (makeInviteSession, then send).
    void sendInvite(std::shared_ptr<SipMessage> invite, InviteSessionHandler& handler);
    // The set's INVITE carries out a REFER: its progress goes to `subscription` in NOTIFYs.
    void setReferSubscription(ServerSubscriptionHandle subscription) {
        mReferSubscription = subscription;
    }
    // Abandons the set's INVITE (CANCEL, RFC 3261 9.1).
    void cancelInvite();
    // An INVITE outside any dialog that starts this set, received over `flow`: its
    // ServerInviteSession is made and announced.
    // `ringing`: the 180 the queuing thread sent already for it, if any.
    void dispatchNewInvite(const SipMessage& invite, InviteSessionHandler& handler, FlowKey flow,
                           const SipMessage* ringing = nullptr);
    // A request (ACK included) in a dialog of the set; false when no usage of the dialog takes it.
    bool dispatchInDialogRequest(const SipMessage& request);
    // A CANCEL the transaction layer matched to a pending INVITE; false when it is not this
    // set's.
    bool dispatchCancel(const SipMessage& cancel);
    // The invite session of the dialog with the peer's tag `remoteTag`, or null.
    InviteSession* findInviteSession(const std::string& remoteTag);
    InviteSession& addInviteSession(std::unique_ptr<InviteSession> session);
    std::vector<InviteSession*> inviteSessions();

    // A subscription this agent is the notifier of, in one of the set's dialogs.
    ServerSubscription& addServerSubscription(std::unique_ptr<ServerSubscription> subscription);
    // A subscription this agent is the subscriber of, in one of the set's dialogs.
    ClientSubscription& addClientSubscription(std::unique_ptr<ClientSubscription> subscription);
    // The subscriber-side subscription in the dialog with the peer's tag `remoteTag` and the
    // Event id `id`, or null.
    ClientSubscription* findClientSubscription(const std::string& remoteTag,
                                               const std::string& eventType, const std::string& id);

    // A usage reports that it has ended; it is deleted after the current callback.
    void usageEnded(BaseUsage& usage);

private:
    ServerSubscription* findServerSubscription(const SipMessage& message);
    std::vector<ServerSubscription*> serverSubscriptions();
    std::vector<ClientSubscription*> clientSubscriptions();
    // Responses of the set's INVITE, its CANCEL and requests in its INVITE dialogs; false when
    // the response is not theirs.
    bool dispatchInviteResponse(const SipMessage& response, FlowKey receivedOn);
    // Reports a response of the set's INVITE to the REFER it carries out.
    void notifyReferrer(const SipMessage& response);
    bool answerChallenge(SipMessage& request, const SipMessage& response, FlowKey receivedOn);
    // Responses of the set's SUBSCRIBE, PUBLISH and MESSAGE requests; false when the response is
    // not theirs.
    bool dispatchSubscriptionResponse(const SipMessage& response, FlowKey receivedOn);
    bool dispatchPublicationResponse(const SipMessage& response, FlowKey receivedOn);
    bool dispatchPagerResponse(const SipMessage& response, FlowKey receivedOn);

    DialogUsageManager& mDum;
    DialogSetId mId;
    std::unique_ptr<AppDialogSet> mAppDialogSet;
    std::shared_ptr<UserProfile> mUserProfile;
    std::unique_ptr<ClientOutOfDialogReq> mClientOutOfDialogReq;
    std::unique_ptr<ClientRegistration> mClientRegistration;
    std::unique_ptr<ServerOutOfDialogReq> mServerOutOfDialogReq;
    std::unique_ptr<ClientPublication> mClientPublication;
    std::unique_ptr<ClientPagerMessage> mClientPagerMessage;
    std::unique_ptr<ServerPagerMessage> mServerPagerMessage;
    // The set's SUBSCRIBE as first sent (with the CSeq of its latest attempt) and the handler
    // of its event: each fork that NOTIFYs gets a subscription of its own from them.
    std::shared_ptr<SipMessage> mSubscribe;
    ClientSubscriptionHandler* mSubscriptionHandler = nullptr;
    // The notifiers' tags of every dialog the set's SUBSCRIBE made: a NOTIFY in one that has
    // ended is no new fork.
    std::set<std::string> mSubscriptionTags;
    std::map<std::string, std::unique_ptr<Dialog>> mDialogs;
    std::unique_ptr<OutgoingInvite> mOutgoingInvite;
    // By the peer's tag, like the dialogs they use.
    std::map<std::string, std::unique_ptr<InviteSession>> mInviteSessions;
    std::vector<std::unique_ptr<ServerSubscription>> mServerSubscriptions;
    std::vector<std::unique_ptr<ClientSubscription>> mClientSubscriptions;
    ServerSubscriptionHandle mReferSubscription;
    bool mEnding = false;
};

}  // namespace sip
