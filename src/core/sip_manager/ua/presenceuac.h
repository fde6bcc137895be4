#pragma once

#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"

namespace mdl {

// The SUBSCRIBE client of the package "presence", registered for it with the usage manager; it
// accepts "application/pidf+xml". As the package's only handler it also routes the callbacks of
// presence-list dialogs. Made once by the user agent. GUI thread.
class PresenceUac : public EventUac<IPresenceUac, PresentitySubscription, PresentitySubscription> {
public:
    explicit PresenceUac(sip::DialogUsageManager& dum);
};

}  // namespace mdl
