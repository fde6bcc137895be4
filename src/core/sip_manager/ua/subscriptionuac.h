#pragma once

#include <memory>
#include <string>

#include "orliskutils/threadchecker.h"
#include "sipstack/dum/clientsubscriptionhandler.h"

namespace sip {
class Contents;
class DialogUsageManager;
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class ISubscription;

// The client handler of one event package: creates subscriptions (Subscription) and sends their
// first SUBSCRIBE, and routes every callback of the stack to the subscription it belongs to,
// found through the SUBSCRIBE's dialog set, so that one handler serves every subscription of the
// package whichever client made it. The base of every subscription client; made once by the
// user agent, which outlives the subscriptions. GUI thread.
class SubscriptionUac : public sip::ClientSubscriptionHandler {
public:
    SubscriptionUac(const std::wstring& eventPackage, sip::DialogUsageManager& dum);
    ~SubscriptionUac() override;
    SubscriptionUac(const SubscriptionUac&) = delete;
    SubscriptionUac& operator=(const SubscriptionUac&) = delete;

    void onUpdatePending(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                         bool outOfOrder) override;
    void onUpdateActive(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                        bool outOfOrder) override;
    // A Subscription-State the stack does not know: 400.
    void onUpdateExtension(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                           bool outOfOrder) override;
    // The subscription's answer: -1 (the usage decides) but for a notifier's "probation" or
    // "giveup", which the stack retries after its retry-after.
    int onRequestRetry(sip::ClientSubscriptionHandle handle, int retrySeconds,
                       const sip::SipMessage& response) override;
    void onTerminated(sip::ClientSubscriptionHandle handle,
                      const sip::SipMessage* message) override;
    void onNewSubscription(sip::ClientSubscriptionHandle handle,
                           const sip::SipMessage& notify) override;
    void onReadyToSend(sip::ClientSubscriptionHandle handle, sip::SipMessage& message) override;
    void onNotifyNotReceived(sip::ClientSubscriptionHandle handle) override;
    // Only refreshes the stored handle: the engine renews subscriptions over the new flow.
    void onFlowTerminated(sip::ClientSubscriptionHandle handle) override;

    // The usage manager whose callbacks this handler serves.
    sip::DialogUsageManager& GetDum() const { return dum_; }

    // Makes a subscription to `target` carrying a copy of `contents` (none for null) in every
    // SUBSCRIBE, and sends its first SUBSCRIBE.
    std::shared_ptr<ISubscription> CreateSubscription(const sip::Uri& target,
                                                      std::shared_ptr<sip::UserProfile> profile,
                                                      const sip::Contents* contents);

protected:
    // A new subscription for this handler; nothing is sent.
    virtual std::shared_ptr<ISubscription> NewSubscription(
        const sip::Uri& target, std::shared_ptr<sip::UserProfile> profile);
    // Completes each initial SUBSCRIBE (its Accept and Supported values); nothing by default.
    virtual void DecorateSubscribe(sip::SipMessage& subscribe);

    // Routes `handle`'s NOTIFY to its subscription as an active one, or answers 481.
    void RouteUpdateActive(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                           bool outOfOrder);

private:
    void SendSubscribe(const std::shared_ptr<ISubscription>& subscription,
                       std::shared_ptr<sip::UserProfile> profile);

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    sip::DialogUsageManager& dum_;
    const std::wstring eventPackage_;
};

}  // namespace mdl
