#pragma once

#include <memory>

#include "sip_manager/ua/isubscriptionusage.h"
#include "sip_manager/ua/presentity.h"
#include "sip_manager/ua/subscriptionusagebase.h"

namespace mdl {

// A presence entity fed by its own SUBSCRIBE dialog of the package "presence": each accepted
// NOTIFY body becomes its document, and the subscription's end reaches its subscription signal.
// Made by PresenceUac, owned by the caller. GUI thread.
class PresentitySubscription : public Presentity, public SubscriptionUsageBase<ISubscriptionUsage> {
public:
    explicit PresentitySubscription(std::shared_ptr<ISubscription> subscription);
    ~PresentitySubscription() override;

protected:
    void OnTerminated(long code, const std::wstring& reason) override;
    // The updated signal fires before the document is taken; a body that is no presence document,
    // or none, is refused with 415 after it. Either way the server has shown it holds the
    // subscription.
    void OnUpdated(sip::Contents* body) override;
    bool RequiresBody() const override { return true; }
};

}  // namespace mdl
