#pragma once

#include <string>

namespace mdl::notifchannel {

// A receiver of local JSON push events, offered each published event by the manager.
class INotificationChannel {
public:
    virtual ~INotificationChannel() = default;

    // Whether events of `eventType` leave through this channel.
    virtual bool Accepts(const std::string& eventType) = 0;
    // Delivers the finished UTF-8 JSON text; never blocks on a peer.
    virtual void Send(const std::string& json) = 0;
};

}  // namespace mdl::notifchannel
