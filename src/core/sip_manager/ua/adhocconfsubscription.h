#pragma once

#include <functional>
#include <memory>

#include "sip_manager/ua/isubscriptionusage.h"
#include "sip_manager/ua/subscriptionusagebase.h"

namespace mdl {

class AdHocConfEvent;

// The usage of one "conference" subscription (RFC 4575): each conference-info document the
// server sends is handed to the listeners, who read it (a malformed one then answers the
// NOTIFY 400). Made by AdHocConferenceUac, owned by the conference logic. GUI thread.
class AdHocConfSubscription : public SubscriptionUsageBase<ISubscriptionUsage> {
public:
    using ConfUpdatedSlot =
        std::function<void(const AdHocConfSubscription&, const AdHocConfEvent&)>;

    explicit AdHocConfSubscription(std::shared_ptr<ISubscription> subscription);
    ~AdHocConfSubscription() override;

    boost::signals2::connection ConnectOnConfUpdated(ConfUpdatedSlot slot);

protected:
    // The updated signal, then the conference-updated signal; 415 for any other body.
    void OnUpdated(sip::Contents* body) override;

private:
    boost::signals2::signal<void(const AdHocConfSubscription&, const AdHocConfEvent&)> confUpdated_;
};

}  // namespace mdl
