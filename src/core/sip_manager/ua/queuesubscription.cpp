#include "sip_manager/ua/queuesubscription.h"

namespace mdl {

QueueSubscription::QueueSubscription(std::shared_ptr<ISubscription> subscription)
    : LatestBodySubscription(std::move(subscription),
                             L"QueueSubscription::OnUpdated, can't get multipart document") {}

QueueSubscription::~QueueSubscription() = default;

std::wstring QueueSubscription::GetTimestamp() const {
    return Latest() ? Latest()->GetTimestamp() : std::wstring();
}

std::vector<QueueInfo> QueueSubscription::GetQueues() const {
    return Latest() ? Latest()->GetQueues() : std::vector<QueueInfo>();
}

}  // namespace mdl
