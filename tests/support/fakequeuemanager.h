#pragma once

#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/messaging/iqueuemanager.h"

namespace testsupport {

// Queue statistics as a test sets them; `Update` and `Terminate` raise what a NOTIFY and a
// subscription's end would.
class FakeQueueManager final : public mdl::IQueueManager {
public:
    std::vector<mdl::QueueInfo> queues;

    const std::vector<mdl::QueueInfo>& GetQueues() const override { return queues; }
    std::wstring GetTimestamp() const override { return L""; }
    Connection ConnectQueuesUpdated(std::function<void()> slot) override {
        return updated_.connect(slot);
    }
    Connection ConnectSubscriptionTerminated(std::function<void(long)> slot) override {
        return terminated_.connect(slot);
    }

    void Update() { updated_(); }
    void Terminate(long status) { terminated_(status); }

private:
    boost::signals2::signal<void()> updated_;
    boost::signals2::signal<void(long)> terminated_;
};

}  // namespace testsupport
