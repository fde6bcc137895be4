#pragma once

#include <string>
#include <vector>

#include "sip_manager/bodies/queueinfo.h"
#include "sip_manager/ua/isubscriptionusage.h"

namespace mdl {

// The usage of the user's "orlisk-queue-statistics" subscription: the ACD queues' figures of
// the latest document (empty before the first one).
class IQueueSubscription : public ISubscriptionUsage {
public:
    virtual std::wstring GetTimestamp() const = 0;
    virtual std::vector<QueueInfo> GetQueues() const = 0;
};

}  // namespace mdl
