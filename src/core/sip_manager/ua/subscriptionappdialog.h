#pragma once

#include "sipstack/dum/appdialog.h"

namespace mdl {

// The dialog of an outgoing SUBSCRIBE; it carries nothing, the dialog set leads to the
// subscription. Owned by the stack's dialog; GUI thread.
class SubscriptionAppDialog : public sip::AppDialog {
public:
    explicit SubscriptionAppDialog(sip::DialogUsageManager& dum);
    ~SubscriptionAppDialog() override;
};

}  // namespace mdl
