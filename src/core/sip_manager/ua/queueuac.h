#pragma once

#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/iqueueuac.h"
#include "sip_manager/ua/queuesubscription.h"

namespace mdl {

// The SUBSCRIBE client of the ACD queues' statistics, registered for "orlisk-queue-statistics"; it
// accepts "application/orlisk-queue-statistics+xml". Made once by the user agent. GUI thread.
class QueueUac : public EventUac<IQueueUac, IQueueSubscription, QueueSubscription> {
public:
    explicit QueueUac(sip::DialogUsageManager& dum);
};

}  // namespace mdl
