#include "sip_manager/ua/subscriptionuac.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/subscription.h"
#include "sip_manager/ua/subscriptionclientappdialogset.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_subscriptionUacChannel(L"presence");
orlisk::LogChannel registrationChannel(L"registration");

// The subscription behind `handle`'s dialog set, held for the caller's whole call: a listener
// that drops the last other reference inside a signal must not free it under the caller.
std::shared_ptr<ISubscription> Find(sip::ClientSubscriptionHandle handle) {
    if (!handle.isValid()) {
        return nullptr;
    }
    sip::AppDialogSetHandle set = handle->getAppDialogSet();
    if (!set.isValid()) {
        return nullptr;
    }
    auto* subscriptionSet = dynamic_cast<SubscriptionClientAppDialogSet*>(set.get());
    return subscriptionSet ? subscriptionSet->GetSubscription() : nullptr;
}

void Reject(sip::ClientSubscriptionHandle handle, int code) {
    if (handle.isValid()) {
        handle->rejectUpdate(code);
    }
}

// Whether the subscription knows `handle` as its own usage.
bool IsCurrent(const ISubscription& subscription, sip::ClientSubscriptionHandle handle) {
    return subscription.GetHandle() == handle && subscription.GetHandle().isValid();
}

}  // namespace

SubscriptionUac::SubscriptionUac(const std::wstring& eventPackage, sip::DialogUsageManager& dum)
    : dum_(dum), eventPackage_(eventPackage) {}

SubscriptionUac::~SubscriptionUac() = default;

std::shared_ptr<ISubscription> SubscriptionUac::CreateSubscription(
    const sip::Uri& target, std::shared_ptr<sip::UserProfile> profile,
    const sip::Contents* contents) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::shared_ptr<ISubscription> subscription = NewSubscription(target, profile);
    if (contents) {
        subscription->SetContents(contents);
    }
    SendSubscribe(subscription, std::move(profile));
    return subscription;
}

std::shared_ptr<ISubscription> SubscriptionUac::NewSubscription(
    const sip::Uri& target, std::shared_ptr<sip::UserProfile> profile) {
    return std::make_shared<Subscription>(*this, target, std::move(profile));
}

void SubscriptionUac::DecorateSubscribe(sip::SipMessage&) {}

void SubscriptionUac::SendSubscribe(const std::shared_ptr<ISubscription>& subscription,
                                    std::shared_ptr<sip::UserProfile> profile) {
    // The expiry is the profile's default subscription time.
    std::shared_ptr<sip::SipMessage> subscribe =
        dum_.makeSubscription(sip::NameAddr(subscription->GetResourceUri()), std::move(profile),
                              orlisk::ToNarrowString(eventPackage_),
                              std::make_unique<SubscriptionClientAppDialogSet>(dum_, subscription));
    if (const sip::Contents* contents = subscription->GetContents()) {
        subscribe->setContents(*contents);
    }
    DecorateSubscribe(*subscribe);
    dum_.send(subscribe);
}

void SubscriptionUac::onUpdatePending(sip::ClientSubscriptionHandle handle,
                                      const sip::SipMessage& notify, bool outOfOrder) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::shared_ptr<ISubscription> subscription = Find(handle);
    if (!subscription || !IsCurrent(*subscription, handle)) {
        Reject(handle, 481);
        return;
    }
    subscription->onUpdatePending(notify, outOfOrder);
}

void SubscriptionUac::onUpdateActive(sip::ClientSubscriptionHandle handle,
                                     const sip::SipMessage& notify, bool outOfOrder) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    RouteUpdateActive(handle, notify, outOfOrder);
}

void SubscriptionUac::RouteUpdateActive(sip::ClientSubscriptionHandle handle,
                                        const sip::SipMessage& notify, bool outOfOrder) {
    std::shared_ptr<ISubscription> subscription = Find(handle);
    if (!subscription || !IsCurrent(*subscription, handle)) {
        Reject(handle, 481);
        return;
    }
    ORLISK_LOG(g_subscriptionUacChannel, orlisk::sev::trace)
        << L"SubscriptionUac::RouteUpdateActive, resourceUri_="
        << subscription->GetResourceUri().getAor();
    subscription->onUpdateActive(notify, outOfOrder);
}

void SubscriptionUac::onUpdateExtension(sip::ClientSubscriptionHandle handle,
                                        const sip::SipMessage&, bool) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Reject(handle, 400);
}

int SubscriptionUac::onRequestRetry(sip::ClientSubscriptionHandle handle, int retrySeconds,
                                    const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (std::shared_ptr<ISubscription> subscription = Find(handle)) {
        subscription->SetHandle(handle);
        return subscription->onRequestRetry(retrySeconds, response);
    }
    return -1;
}

void SubscriptionUac::onTerminated(sip::ClientSubscriptionHandle handle,
                                   const sip::SipMessage* message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (std::shared_ptr<ISubscription> subscription = Find(handle)) {
        subscription->SetHandle(handle);
        subscription->onTerminated(message);
    }
}

void SubscriptionUac::onNewSubscription(sip::ClientSubscriptionHandle handle,
                                        const sip::SipMessage& notify) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (std::shared_ptr<ISubscription> subscription = Find(handle)) {
        ORLISK_LOG(g_subscriptionUacChannel, orlisk::sev::trace)
            << L"SubscriptionUac::onNewSubscription, resourceUri_="
            << subscription->GetResourceUri().getAor();
        subscription->SetHandle(handle);
        subscription->onNewSubscription(notify);
    }
}

void SubscriptionUac::onReadyToSend(sip::ClientSubscriptionHandle handle,
                                    sip::SipMessage& message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (std::shared_ptr<ISubscription> subscription = Find(handle)) {
        ORLISK_LOG(g_subscriptionUacChannel, orlisk::sev::trace)
            << L"SubscriptionUac::onReadyToSend, resourceUri_="
            << subscription->GetResourceUri().getAor();
        subscription->SetHandle(handle);
        subscription->onReadyToSend(message);
    }
}

void SubscriptionUac::onNotifyNotReceived(sip::ClientSubscriptionHandle handle) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (std::shared_ptr<ISubscription> subscription = Find(handle)) {
        ORLISK_LOG(g_subscriptionUacChannel, orlisk::sev::trace)
            << L"SubscriptionUac::onNotifyNotReceived, resourceUri_="
            << subscription->GetResourceUri().getAor();
        subscription->SetHandle(handle);
        subscription->onNotifyNotReceived();
    }
}

void SubscriptionUac::onFlowTerminated(sip::ClientSubscriptionHandle handle) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(registrationChannel, orlisk::sev::info)
        << L"SubscriptionUac::onFlowTerminated, Detected flow terminated. Assuming re-subscribe "
           L"is initiated elsewhere";
    if (std::shared_ptr<ISubscription> subscription = Find(handle)) {
        ORLISK_LOG(g_subscriptionUacChannel, orlisk::sev::trace)
            << L"SubscriptionUac::onFlowTerminated, resourceUri_="
            << subscription->GetResourceUri().getAor();
        subscription->SetHandle(handle);
    }
}

}  // namespace mdl
