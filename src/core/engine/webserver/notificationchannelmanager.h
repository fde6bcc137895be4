#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/webserver/inotificationchannelmanager.h"

namespace mdl::notifchannel {

// The process-wide publish point. Channels are held weakly, so a destroyed channel is skipped;
// registering a channel that is already registered changes nothing, so a server that starts
// again after a stop still gets each event once. GUI thread only, hence no lock.
class NotificationChannelManager final : public INotificationChannelManager {
public:
    static NotificationChannelManager& Instance();

    NotificationChannelManager() = default;
    NotificationChannelManager(const NotificationChannelManager&) = delete;
    NotificationChannelManager& operator=(const NotificationChannelManager&) = delete;

    void Register(std::weak_ptr<INotificationChannel> channel) override;
    void Unregister(const std::weak_ptr<INotificationChannel>& channel) override;
    void Publish(const std::string& eventType, const std::string& json) override;
    bool HasListener(const std::string& eventType) override;

private:
    std::vector<std::weak_ptr<INotificationChannel>> channels_;
};

}  // namespace mdl::notifchannel
