#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/messaging/iqueuemanager.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

class IQueueSubscription;
class IUserAccount;

// Follows the "orlisk-queue-statistics" subscription of the account's own address: every
// document replaces the whole list. The subscription's end keeps the list; the service's stop
// empties it (and says so) but keeps the last timestamp. One of the account's services; GUI
// thread.
class QueueManager final : public IQueueManager, public Network::ServiceManager {
public:
    using Connection = IQueueManager::Connection;

    explicit QueueManager(IUserAccount* account);
    ~QueueManager() override;

    const std::vector<QueueInfo>& GetQueues() const override { return queues_; }
    std::wstring GetTimestamp() const override { return timestamp_; }
    Connection ConnectQueuesUpdated(std::function<void()> slot) override;
    Connection ConnectSubscriptionTerminated(std::function<void(long)> slot) override;

protected:
    void DoStart() override;
    void DoStop() override;

private:
    void OnQueuesUpdated();

    sip::NameAddr address_;
    std::shared_ptr<IQueueSubscription> subscription_;
    boost::signals2::signal<void()> updated_;
    boost::signals2::signal<void(long)> ended_;
    boost::signals2::scoped_connection updatedConnection_;
    boost::signals2::scoped_connection endedConnection_;
    std::vector<QueueInfo> queues_;
    IUserAccount* account_;
    std::wstring timestamp_;
};

}  // namespace mdl
