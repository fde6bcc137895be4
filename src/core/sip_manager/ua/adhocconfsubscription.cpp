#include "sip_manager/ua/adhocconfsubscription.h"

#include "sip_manager/bodies/adhocconfevent.h"

namespace mdl {

AdHocConfSubscription::AdHocConfSubscription(std::shared_ptr<ISubscription> subscription)
    : SubscriptionUsageBase(std::move(subscription)) {}

AdHocConfSubscription::~AdHocConfSubscription() = default;

boost::signals2::connection AdHocConfSubscription::ConnectOnConfUpdated(ConfUpdatedSlot slot) {
    return confUpdated_.connect(std::move(slot));
}

void AdHocConfSubscription::OnUpdated(sip::Contents* body) {
    const auto* document = dynamic_cast<const AdHocConfEvent*>(body);
    if (!document) {
        throw ISubscription::UnknownMediaTypeException();
    }
    auto keepAlive = KeepAlive();
    Accepted();
    confUpdated_(*this, *document);
}

}  // namespace mdl
