#pragma once

#include <memory>

#include "sipstack/dum/appdialogset.h"

namespace mdl {

class ISubscription;

// The dialog set of one outgoing SUBSCRIBE: it leads the stack's callbacks back to the
// subscription that sent it, through a weak pointer, so the stack never keeps a subscription
// alive. Owned by the dialog usage manager; GUI thread.
class SubscriptionClientAppDialogSet : public sip::AppDialogSet {
public:
    SubscriptionClientAppDialogSet(sip::DialogUsageManager& dum,
                                   std::weak_ptr<ISubscription> subscription);
    ~SubscriptionClientAppDialogSet() override;

    std::unique_ptr<sip::AppDialog> createAppDialog(const sip::SipMessage& message) override;
    // The subscription while it exists; a caller that calls into it keeps the result for the
    // length of the call, so a listener that drops the last other reference does not free it
    // under the caller.
    std::shared_ptr<ISubscription> GetSubscription() const { return subscription_.lock(); }

private:
    std::weak_ptr<ISubscription> subscription_;
    const int id_;
};

}  // namespace mdl
