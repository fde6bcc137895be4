#pragma once

#include "sip_manager/bodies/queuecontents.h"
#include "sip_manager/ua/iqueuesubscription.h"
#include "sip_manager/ua/latestbodysubscription.h"

namespace mdl {

// The queue-statistics usage: keeps the latest queue-statistics document. Made by QueueUac,
// owned by the engine's queue service. GUI thread.
class QueueSubscription : public LatestBodySubscription<IQueueSubscription, QueueContents> {
public:
    explicit QueueSubscription(std::shared_ptr<ISubscription> subscription);
    ~QueueSubscription() override;

    std::wstring GetTimestamp() const override;
    std::vector<QueueInfo> GetQueues() const override;
};

}  // namespace mdl
