/*
 * Mirrors the queue statistics of a subscription to the account's own address. An update stores
 * the timestamp and the list before the signal fires, so listeners read a matching pair through
 * the getters. DoStart subscribes and connects the handlers; DoStop empties the list, signals and
 * lets the subscription go.
 */
#include "engine/messaging/queuemanager.h"

#include "engine/core/iengine.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/stoppablesubscription.h"
#include "sip_manager/ua/iqueuesubscription.h"
#include "sip_manager/ua/iqueueuac.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {

QueueManager::QueueManager(IUserAccount* account) : account_(account) {}

QueueManager::~QueueManager() = default;

IQueueManager::Connection QueueManager::ConnectQueuesUpdated(std::function<void()> slot) {
    return updated_.connect(std::move(slot));
}

IQueueManager::Connection QueueManager::ConnectSubscriptionTerminated(
    std::function<void(long)> slot) {
    return ended_.connect(std::move(slot));
}

void QueueManager::DoStart() {
    std::shared_ptr<sip::UserProfile> profile = account_->GetUserProfile();
    address_ = profile->getDefaultFrom();
    subscription_ =
        account_->GetEngine()->GetUserAgent()->GetQueueUac().Subscribe(address_.uri(), profile);
    AddStoppable(std::make_shared<StoppableSubscription>(subscription_));
    updatedConnection_ = subscription_->ConnectOnUpdated([this] { OnQueuesUpdated(); });
    // Passes on the status code alone; the reason text is dropped.
    endedConnection_ = subscription_->ConnectOnTerminated(
        [this](long code, const std::wstring&) { ended_(code); });
}

void QueueManager::OnQueuesUpdated() {
    timestamp_ = subscription_->GetTimestamp();
    queues_ = subscription_->GetQueues();
    updated_();
}

void QueueManager::DoStop() {
    address_ = sip::NameAddr();
    queues_.clear();
    // Listeners now read an empty list beside the old timestamp.
    updated_();
    // Disconnected before the reset, since OnQueuesUpdated dereferences subscription_.
    updatedConnection_.disconnect();
    endedConnection_.disconnect();
    subscription_.reset();
}

}  // namespace mdl
