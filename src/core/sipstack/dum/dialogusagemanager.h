#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orliskutils/threadchecker.h"
#include "sipstack/dum/dialogsetid.h"
#include "sipstack/dum/dumforcedshutdown.h"
#include "sipstack/dum/handle.h"
#include "sipstack/dum/handlemanager.h"
#include "sipstack/message/methodtypes.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/transaction/itransactionuser.h"
#include "sipstack/transport/flowkey.h"
#include "sipstack/transport/messagefifo.h"

namespace orlisk {
class IEventLoop;
}

namespace sip {

class AppDialogSet;
class AppDialogSetFactory;
class BaseUsage;
class ClientAuthManager;
class ClientRegistrationHandler;
class DialogSet;
class DumShutdownHandler;
class CallID;
class EarlyProvisionalHandler;
class ClientPagerMessageHandler;
class ClientPublicationHandler;
class ClientSubscriptionHandler;
class Contents;
class InviteSessionHandler;
class ITransactionLayer;
class KeepAliveManager;
class MasterProfile;
class MergedRequestDetector;
class OutOfDialogHandler;
class SdpContents;
class ServerPagerMessageHandler;
class ServerSubscriptionHandler;
class SipMessage;
class UserProfile;

// The dialog usage manager: the user agent core above the transaction layer. It keeps the
// dialog sets, routes every received message to its dialog set or answers it itself (405, 415,
// 420, 481, 482, 503 while shutting down), makes the first request of new dialog sets, and
// hands out handles. Messages from the transaction layer are queued (from any thread) and
// handled one at a time by process(), which the application pumps on its own thread until it
// answers false; every handler callback runs inside process() on that thread. The queue holds
// at most `maxQueuedRequests` received requests: one more is answered 503 at once (logged);
// responses and closed flows are always queued.
//
// Owned by the application (the SIP user agent); deleted after forceShutdown or shutdown has
// reported onDumCanBeDeleted.
class DialogUsageManager : public HandleManager, public ITransactionUser, public DumForcedShutdown {
public:
    // What makeOutOfDialogRequest builds.
    struct OutOfDialogRequestOptions {
        NameAddr target;
        MethodTypes method = OPTIONS;
        // Null: the master profile.
        std::shared_ptr<UserProfile> userProfile;
        // Null: a plain AppDialogSet.
        std::unique_ptr<AppDialogSet> appDialogSet;
    };

    // What makeRegistration builds.
    struct RegistrationOptions {
        // The address of record to register.
        NameAddr target;
        // Null: the master profile.
        std::shared_ptr<UserProfile> userProfile;
        // Null: a plain AppDialogSet.
        std::unique_ptr<AppDialogSet> appDialogSet;
        // Seconds; 0: the profile's default registration time.
        unsigned expires = 0;
    };

    // What makeInviteSession builds.
    struct InviteSessionOptions {
        NameAddr target;
        // Null: the master profile.
        std::shared_ptr<UserProfile> userProfile;
        // Null: a plain AppDialogSet.
        std::unique_ptr<AppDialogSet> appDialogSet;
        // The offer the INVITE carries; null sends an INVITE without offer, so the offer comes in
        // the 2xx and the answer goes in the ACK (RFC 3261 13.2.1).
        std::shared_ptr<const SdpContents> offer;
    };

    static constexpr std::size_t kMaxQueuedRequests = 1000;

    // `transactionLayer` must outlive this object; it is called on this object's thread.
    // `queuingLayer`, when given, must outlive it too: the transaction layer as the queuing
    // thread reaches it, called directly there for what the usage manager answers on that
    // thread (an early 180, the 503 of a request that finds the queue full), so those leave
    // while their request is being handled. Without it they go through `transactionLayer`.
    explicit DialogUsageManager(ITransactionLayer& transactionLayer,
                                std::size_t maxQueuedRequests = kMaxQueuedRequests,
                                ITransactionLayer* queuingLayer = nullptr);
    DialogUsageManager(const DialogUsageManager&) = delete;
    DialogUsageManager& operator=(const DialogUsageManager&) = delete;
    ~DialogUsageManager() override;

    void setMasterProfile(std::shared_ptr<MasterProfile> profile);
    const std::shared_ptr<MasterProfile>& getMasterProfile() const { return mMasterProfile; }
    std::shared_ptr<UserProfile> getMasterUserProfile() const;
    void setAppDialogSetFactory(std::unique_ptr<AppDialogSetFactory> factory);
    void setClientAuthManager(std::unique_ptr<ClientAuthManager> manager);
    ClientAuthManager& getClientAuthManager() { return *mClientAuthManager; }
    // Keeps registered flows alive; none by default (no keep-alives are sent).
    void setKeepAliveManager(std::unique_ptr<KeepAliveManager> manager);
    KeepAliveManager* getKeepAliveManager() { return mKeepAliveManager.get(); }
    // Not owned; must outlive this object. One handler per method.
    void addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler);
    // Not owned; must outlive this object.
    void setClientRegistrationHandler(ClientRegistrationHandler* handler) {
        mClientRegistrationHandler = handler;
    }
    // Not owned; must outlive this object. Without one, INVITEs are refused with 405.
    void setInviteSessionHandler(InviteSessionHandler* handler) { mInviteSessionHandler = handler; }
    // Not owned; must outlive this object. The handler of the notifier side of `eventType`'s
    // subscriptions ("refer" for those REFERs make).
    void addServerSubscriptionHandler(const std::string& eventType,
                                      ServerSubscriptionHandler* handler) {
        mServerSubscriptionHandlers[eventType] = handler;
    }
    // Not owned; must outlive this object. The handler of the subscriber side of `eventType`'s
    // subscriptions ("refer" for those of the REFERs this agent sends).
    void addClientSubscriptionHandler(const std::string& eventType,
                                      ClientSubscriptionHandler* handler) {
        mClientSubscriptionHandlers[eventType] = handler;
    }
    // Null when none was added for `eventType`.
    ClientSubscriptionHandler* getClientSubscriptionHandler(const std::string& eventType) const {
        auto it = mClientSubscriptionHandlers.find(eventType);
        return it == mClientSubscriptionHandlers.end() ? nullptr : it->second;
    }
    // Not owned; must outlive this object. The handler of the publications of `eventType`.
    void addClientPublicationHandler(const std::string& eventType,
                                     ClientPublicationHandler* handler) {
        mClientPublicationHandlers[eventType] = handler;
    }
    // Not owned; must outlive this object. Told of the outcome of the pages sent.
    void setClientPagerMessageHandler(ClientPagerMessageHandler* handler) {
        mClientPagerMessageHandler = handler;
    }
    // Not owned; must outlive this object. Without one, MESSAGE outside a dialog is refused with
    // 405.
    void setServerPagerMessageHandler(ServerPagerMessageHandler* handler) {
        mServerPagerMessageHandler = handler;
    }
    // Null when none was added for `eventType`.
    ServerSubscriptionHandler* getServerSubscriptionHandler(const std::string& eventType) const {
        auto it = mServerSubscriptionHandlers.find(eventType);
        return it == mServerSubscriptionHandlers.end() ? nullptr : it->second;
    }
    // Told, on this object's thread, of every connection that closed (an RFC 5626 flow lost).
    using ConnectionTerminatedListener = std::function<void(FlowKey)>;
    int registerForConnectionTermination(ConnectionTerminatedListener listener);
    void unRegisterForConnectionTermination(int registration);
    // Called, on the queuing thread, when a message arrives in an empty queue, so that the
    // owner's loop runs process() (until it answers false) without waiting for its next pump.
    // Once setWakeup returns, the wake-up it replaced is not running and never runs again.
    void setWakeup(std::function<void()> wakeup);
    // Any thread; null takes it away. New INVITEs the handler admits are answered 180 (and the
    // handler's earlier provisional responses) on the queuing thread, before they are queued
    // (see EarlyProvisionalHandler); the master profile
    // is read there too, so it is not changed once set.
    void setEarlyProvisionalHandler(std::shared_ptr<EarlyProvisionalHandler> handler);

    // A request outside any dialog, with its own new dialog set; send it with send().
    std::shared_ptr<SipMessage> makeOutOfDialogRequest(OutOfDialogRequestOptions options);
    // A REGISTER of this agent's contact for the target (RFC 3261 10.2) in a new dialog set: the
    // Request-URI is the target's domain, the Contact carries rinstance, +sip.instance and, with
    // client outbound on, reg-id (RFC 5626 4.2); send it with send(). Outcomes go to the client
    // registration handler.
    std::shared_ptr<SipMessage> makeRegistration(RegistrationOptions options);
    // A SUBSCRIBE for `eventType` (RFC 6665 4.1.2.1) in a new dialog set, asking for `expires`
    // seconds (0: the profile's default subscription time); null `userProfile`: the master
    // profile, null `appDialogSet`: a plain one. Send it with send(); what follows goes to the
    // client subscription handler added for `eventType`, which must exist by then.
    std::shared_ptr<SipMessage> makeSubscription(const NameAddr& target,
                                                 std::shared_ptr<UserProfile> userProfile,
                                                 const std::string& eventType, unsigned expires,
                                                 std::unique_ptr<AppDialogSet> appDialogSet);
    std::shared_ptr<SipMessage> makeSubscription(const NameAddr& target,
                                                 std::shared_ptr<UserProfile> userProfile,
                                                 const std::string& eventType,
                                                 std::unique_ptr<AppDialogSet> appDialogSet);
    // A PUBLISH of `body` for `eventType` (RFC 3903 4.1) in a new dialog set, for `expires`
    // seconds (0: the profile's default publication time). Send it with send(); the request
    // object stays shared with the publication, which writes each entity tag into it as
    // SIP-If-Match. Outcomes go to the publication handler added for `eventType`.
    std::shared_ptr<SipMessage> makePublication(const NameAddr& target,
                                                std::shared_ptr<UserProfile> userProfile,
                                                const Contents& body, const std::string& eventType,
                                                unsigned expires,
                                                std::unique_ptr<AppDialogSet> appDialogSet);
    // A pager usage for MESSAGE requests to `target` (RFC 3428) in a new dialog set; pages go
    // with ClientPagerMessage::page, outcomes to the client pager message handler.
    ClientPagerMessageHandle makePagerMessage(const NameAddr& target,
                                              std::shared_ptr<UserProfile> userProfile,
                                              std::unique_ptr<AppDialogSet> appDialogSet);
    // An INVITE in a new dialog set (RFC 3261 13.2.1); send it with send(). What follows goes to
    // the invite session handler: a ClientInviteSession per fork that answers.
    std::shared_ptr<SipMessage> makeInviteSession(InviteSessionOptions options);
    // An INVITE, in a new dialog set, to the target of a REFER whose subscription this agent
    // accepted (RFC 3515 2.4.4): `options.target` is taken from Refer-To, with the Replaces it
    // embeds (RFC 3891) and the REFER's Referred-By (RFC 3892) when it has one. Send it with
    // send(); its 1xx (above 100) and its final response are reported on `subscription` as
    // message/sipfrag NOTIFYs, the final one ending the subscription.
    std::shared_ptr<SipMessage> makeInviteSessionFromRefer(const SipMessage& refer,
                                                           ServerSubscriptionHandle subscription,
                                                           InviteSessionOptions options);
    // The invite session a Replaces or Join header names (RFC 3891 3, RFC 3911 4): Call-ID,
    // to-tag (this agent's tag) and from-tag (the peer's). The code says how to answer the
    // INVITE that carries it: 200 when the session may be replaced or joined, 481 when there is
    // no such session (or it has ended), 486 when it is confirmed and the header says
    // early-only. The handle is valid only with 200.
    std::pair<InviteSessionHandle, int> findInviteSession(const CallID& replaces);
    // Sends a request made by one of the make... calls.
    void send(std::shared_ptr<SipMessage> request);

    // Handles one queued message, or one step of work a handler left; false when there was
    // none.
    bool process() override;
    // This object's thread, from a handler: leaves the rest of its work to the next calls of
    // process(), one `step` a call, before any message queued behind is handled, so that a long
    // piece of work (a large list's full state) goes in bounded steps with the loop's turns
    // between. `step` answers whether more remains. Steps run in the order they were left; one
    // that throws is logged and dropped.
    void deferStep(std::function<bool()> step);
    // Any thread: the messages waiting for process().
    std::size_t queued() const { return mQueue.size(); }

    // Ends every dialog set gracefully; `handler` is told once the last one has gone.
    void shutdown(DumShutdownHandler* handler);
    // Destroys every dialog set at once without sending anything, and stops the timers it keeps
    // on its loop, then tells `handler`. On this object's thread.
    void forceShutdown(DumShutdownHandler* handler) override;

    // ITransactionUser; any thread.
    void onReceivedRequest(std::unique_ptr<SipMessage> request, FlowKey flow) override;
    void onReceivedResponse(std::unique_ptr<SipMessage> response, FlowKey flow) override;
    void onCancelled(std::unique_ptr<SipMessage> cancel, FlowKey flow) override;
    void onConnectionTerminated(FlowKey flow) override;

    // For dialog sets and usages.
    orlisk::IEventLoop& getLoop() { return mLoop; }
    // The connection the message being handled came over (0: made by the stack).
    FlowKey receivedOn() const { return mReceivedOn; }
    // `message` to keep beyond the current callback: the received message itself (or the 180
    // sent early for it), shared, when it is the one being handled (an INVITE's parsed headers
    // and body cost more to copy than the rest of its handling); otherwise a copy.
    std::shared_ptr<const SipMessage> keepReceived(const SipMessage& message) const;
    // Whether `cancel`, the request being handled, had its INVITE answered 487 by the
    // transaction layer already.
    bool inviteAnsweredFor(const SipMessage& cancel) const {
        return mCancelAnswered && mReceived.get() == &cancel;
    }
    ClientPublicationHandler* getClientPublicationHandler(const std::string& eventType) const {
        auto it = mClientPublicationHandlers.find(eventType);
        return it == mClientPublicationHandlers.end() ? nullptr : it->second;
    }
    void sendRequest(const SipMessage& request, const UserProfile& profile);
    void sendResponse(const SipMessage& response);
    void destroyLater(std::unique_ptr<BaseUsage> usage);
    void dialogSetEmpty(const DialogSetId& id);

private:
    void wake();
    void refuse(std::unique_ptr<Message> request);
    void handle(Message& event);
    // Runs the first deferred step; drops it when it is done or throws.
    void runDeferredStep();
    void handleConnectionTerminated(FlowKey flow);
    void handleRequest(const SipMessage& request);
    void handleInDialogRequest(const SipMessage& request);
    void handleOutOfDialogRequest(const SipMessage& request);
    void handleResponse(const SipMessage& response, FlowKey receivedOn);
    void reply(const SipMessage& request, int code);
    // The To tag of this agent's answers to an out-of-dialog request: the one its early 180
    // carried, else a new one.
    std::string localTagFor(const SipMessage& request) const;
    // Queuing thread: through the queuing thread's transaction layer.
    void sendResponseFromQueuingThread(const SipMessage& response);
    // Queuing thread: the provisional responses, ending with the 180, to send at once for a new
    // INVITE, in order; none when it does not ring there.
    std::vector<std::unique_ptr<SipMessage>> ringEarly(const SipMessage& request);
    // ACK and CANCEL go to the invite session they belong to; false when none takes them.
    bool routeAckOrCancel(const SipMessage& request);
    void handleNewInvite(const SipMessage& invite);
    DialogSet& addDialogSet(std::unique_ptr<DialogSet> dialogSet);
    // Deletes ended usages and empty dialog sets after the current callback: at the end of
    // process(), or from the loop when the end came from outside process().
    void scheduleCleanup();
    void collectGarbage();
    void checkShutdown();

    ITransactionLayer& mTransactionLayer;
    ITransactionLayer& mQueuingLayer;
    orlisk::IEventLoop& mLoop;
    // The thread of mLoop: the entry points of this object's thread check it in debug builds.
    orlisk::ThreadChecker mThreadChecker;
    std::shared_ptr<MasterProfile> mMasterProfile;
    std::unique_ptr<AppDialogSetFactory> mAppDialogSetFactory;
    std::unique_ptr<ClientAuthManager> mClientAuthManager;
    // Before the dialog sets: registrations let go of their flows as they are destroyed.
    std::unique_ptr<KeepAliveManager> mKeepAliveManager;
    std::unique_ptr<MergedRequestDetector> mMergedRequests;
    std::map<MethodTypes, OutOfDialogHandler*> mOutOfDialogHandlers;
    ClientRegistrationHandler* mClientRegistrationHandler = nullptr;
    InviteSessionHandler* mInviteSessionHandler = nullptr;
    std::map<std::string, ServerSubscriptionHandler*> mServerSubscriptionHandlers;
    std::map<std::string, ClientSubscriptionHandler*> mClientSubscriptionHandlers;
    std::map<std::string, ClientPublicationHandler*> mClientPublicationHandlers;
    ClientPagerMessageHandler* mClientPagerMessageHandler = nullptr;
    ServerPagerMessageHandler* mServerPagerMessageHandler = nullptr;
    // The connection the message being handled came over.
    FlowKey mReceivedOn = 0;
    // The message being handled, while it is.
    std::shared_ptr<const SipMessage> mReceived;
    std::map<int, ConnectionTerminatedListener> mConnectionListeners;
    int mLastRegistration = 0;
    std::map<DialogSetId, std::unique_ptr<DialogSet>> mDialogSets;
    std::vector<std::unique_ptr<BaseUsage>> mDeadUsages;
    std::vector<DialogSetId> mEmptyDialogSets;
    DumShutdownHandler* mShutdownHandler = nullptr;
    bool mShuttingDown = false;
    // Whether a clean-up is posted to the loop; shared so a post that outlives this object is
    // harmless.
    std::shared_ptr<bool> mCleanupPosted;

    // The 180 sent early for the INVITE being handled, if any.
    std::shared_ptr<const SipMessage> mEarlyRinging;
    // Whether the CANCEL being handled had its INVITE answered below.
    bool mCancelAnswered = false;
    // What the queuing thread reads; the master profile as last set.
    std::mutex mEarlyMutex;
    std::shared_ptr<EarlyProvisionalHandler> mEarlyHandler;
    std::shared_ptr<const MasterProfile> mEarlyMasterProfile;

    std::mutex mWakeupMutex;
    std::function<void()> mWakeup;
    MessageFifo mQueue;
    // Work handlers left, ahead of the queue.
    std::deque<std::function<bool()>> mDeferredSteps;
};

}  // namespace sip
