#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "sip_manager/bodies/queueinfo.h"

namespace mdl {

// The statistics of the ACD queues the user belongs to, as the queue panel reads them. GUI
// thread.
class IQueueManager {
public:
    using Connection = boost::signals2::connection;

    virtual ~IQueueManager() = default;

    // The latest document's queues in document order; valid until the next update or stop.
    virtual const std::vector<QueueInfo>& GetQueues() const = 0;
    // The latest document's "timestamp"; empty before the first.
    virtual std::wstring GetTimestamp() const = 0;
    virtual Connection ConnectQueuesUpdated(std::function<void()> slot) = 0;
    // The subscription ended with this status code (0 without one); the list stays.
    virtual Connection ConnectSubscriptionTerminated(std::function<void(long)> slot) = 0;
};

}  // namespace mdl
