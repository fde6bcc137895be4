#include "sip_manager/ua/presentitysubscription.h"

namespace mdl {

PresentitySubscription::PresentitySubscription(std::shared_ptr<ISubscription> subscription)
    : Presentity(subscription->GetResourceUri()),
      SubscriptionUsageBase<ISubscriptionUsage>(subscription) {}

PresentitySubscription::~PresentitySubscription() = default;

void PresentitySubscription::OnTerminated(long code, const std::wstring& reason) {
    auto keepAlive = KeepAlive();
    SubscriptionUsageBase::OnTerminated(code, reason);
    FireSubscriptionSignal(code, reason);
}

void PresentitySubscription::OnUpdated(sip::Contents* body) {
    auto keepAlive = KeepAlive();
    Accepted();
    SetDocument(body);
}

}  // namespace mdl
