#pragma once

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {
class IQueueManager;
class IRemoteCallChannel;
class IRemoteCallManager;
}  // namespace mdl

namespace mdl::notifchannel {
class INotificationChannelManager;
}

namespace sdk::rest {

// Turns the account's queue statistics and its calls on other devices into push events
// ("queueEvent", "remoteCallCreated", "remoteCallTerminated"). A service the account lacks is
// left out. Owned by the account; the services must outlive it. GUI thread.
class AccountServiceEvents {
public:
    AccountServiceEvents(mdl::IQueueManager* queues, mdl::IRemoteCallManager* remoteCalls,
                         mdl::notifchannel::INotificationChannelManager& channels);
    AccountServiceEvents(const AccountServiceEvents&) = delete;
    AccountServiceEvents& operator=(const AccountServiceEvents&) = delete;

    void Start();

private:
    void OnQueuesChanged();
    void OnRemoteCallCreated(const mdl::IRemoteCallChannel& call);
    void OnRemoteCallTerminated(const mdl::IRemoteCallChannel& call);

    mdl::IQueueManager* queues_;
    mdl::IRemoteCallManager* remoteCalls_;
    mdl::notifchannel::INotificationChannelManager& channels_;
    std::vector<boost::signals2::scoped_connection> queueConnections_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> callConnections_;
};

}  // namespace sdk::rest
