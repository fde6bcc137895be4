#pragma once

#include <memory>
#include <string>

#include "engine/webserver/inotificationchannel.h"

namespace mdl::notifchannel {

// The publish point of local JSON push events. GUI thread only.
class INotificationChannelManager {
public:
    virtual ~INotificationChannelManager() = default;

    virtual void Register(std::weak_ptr<INotificationChannel> channel) = 0;
    virtual void Unregister(const std::weak_ptr<INotificationChannel>& channel) = 0;
    // Offers the event to every live channel that accepts its type.
    virtual void Publish(const std::string& eventType, const std::string& json) = 0;
    // Whether a live channel would take an event of `eventType`: a publisher whose document
    // costs something to build asks first, so a push nobody reads is never built.
    virtual bool HasListener(const std::string& eventType) = 0;
};

}  // namespace mdl::notifchannel
