/*
 * Keeps a list of weak references in registration order, walks it for each event, and tells
 * channels apart by owner rather than by address.
 */
#include "engine/webserver/notificationchannelmanager.h"

#include <algorithm>

namespace mdl::notifchannel {

namespace {

// Ownership order still works after expiry, when lock() would give null for every dead channel and
// make them all look equal.
bool Same(const std::weak_ptr<INotificationChannel>& a,
          const std::weak_ptr<INotificationChannel>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

NotificationChannelManager& NotificationChannelManager::Instance() {
    static NotificationChannelManager instance;
    return instance;
}

void NotificationChannelManager::Register(std::weak_ptr<INotificationChannel> channel) {
    // Only this sweep clears out expired entries in general; publishing just skips them.
    std::erase_if(channels_, [](const auto& entry) { return entry.expired(); });
    if (std::ranges::any_of(channels_, [&](const auto& entry) { return Same(entry, channel); }))
        return;
    channels_.push_back(std::move(channel));
}

void NotificationChannelManager::Unregister(const std::weak_ptr<INotificationChannel>& channel) {
    std::erase_if(channels_, [&](const auto& entry) { return Same(entry, channel); });
}

void NotificationChannelManager::Publish(const std::string& eventType, const std::string& json) {
    // A channel's Send may register or unregister channels; walk a copy.
    const auto channels = channels_;
    // A channel unregistered during this walk still gets the event if alive; one registered during
    // it does not.
    for (const auto& weak : channels) {
        // The locked pointer keeps the channel alive until Send returns.
        if (auto channel = weak.lock(); channel && channel->Accepts(eventType)) channel->Send(json);
    }
}

bool NotificationChannelManager::HasListener(const std::string& eventType) {
    // Walks the list itself, not a copy, so Accepts must not register or unregister channels.
    return std::ranges::any_of(channels_, [&](const auto& weak) {
        const auto channel = weak.lock();
        return channel && channel->Accepts(eventType);
    });
}

}  // namespace mdl::notifchannel
