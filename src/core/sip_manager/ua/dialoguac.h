#pragma once

#include "sip_manager/ua/dialogsubscription.h"
#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/idialoguac.h"

namespace mdl {

// The SUBSCRIBE client of the package "dialog" (RFC 4235), registered for it with the usage
// manager; it accepts "application/dialog-info+xml". As the package's only handler it also
// routes the callbacks of dialog-list dialogs. Made once by the user agent. GUI thread.
class DialogUac : public EventUac<IDialogUac, IDialogSubscription, DialogSubscription> {
public:
    explicit DialogUac(sip::DialogUsageManager& dum);

    // A NOTIFY with an extension Subscription-State is taken as an active one.
    void onUpdateExtension(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                           bool outOfOrder) override;
};

}  // namespace mdl
