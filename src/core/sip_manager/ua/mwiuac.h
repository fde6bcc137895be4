#pragma once

#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/imwiuac.h"
#include "sip_manager/ua/mwisubscription.h"

namespace mdl {

// The SUBSCRIBE client of the user's own mailbox (RFC 3842), registered for "message-summary"; it
// accepts "application/simple-message-summary". Made once by the user agent. GUI thread.
class MwiUac : public EventUac<IMwiUac, IMwiSubscription, MwiSubscription> {
public:
    explicit MwiUac(sip::DialogUsageManager& dum);
};

}  // namespace mdl
