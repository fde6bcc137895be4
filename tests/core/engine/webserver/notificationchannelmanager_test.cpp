/*
 * Checks which registered channels get a published event when channels are filtered by type,
 * registered twice, destroyed or unregistered. The recording channel keeps every payload, so
 * comparing its whole vector catches extra deliveries as well as missing ones.
 */
#include "engine/webserver/notificationchannelmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using mdl::notifchannel::INotificationChannel;
using mdl::notifchannel::NotificationChannelManager;

namespace {

// A channel that keeps what it is sent and accepts a fixed set of event types.
class RecordingChannel final : public INotificationChannel {
public:
    explicit RecordingChannel(std::set<std::string> accepted) : accepted_(std::move(accepted)) {}
    bool Accepts(const std::string& type) override { return accepted_.contains(type); }
    void Send(const std::string& json) override { sent.push_back(json); }
    std::vector<std::string> sent;

private:
    std::set<std::string> accepted_;
};

TEST(NotificationChannelManager, OffersEachEventOnceToEveryLiveChannelThatAcceptsIt) {
    NotificationChannelManager manager;
    manager.Publish("presence", "{}");  // nothing registered: nothing happens
    auto presence = std::make_shared<RecordingChannel>(std::set<std::string>{"presence"});
    auto search = std::make_shared<RecordingChannel>(std::set<std::string>{"searchResult"});
    manager.Register(presence);
    manager.Register(search);
    // The exact match with a single "p" below fails if this second registration causes a second
    // delivery.
    manager.Register(presence);  // a restarted server registers again
    manager.Publish("presence", "p");
    manager.Publish("searchResult", "s");
    EXPECT_EQ(presence->sent, std::vector<std::string>{"p"});
    EXPECT_EQ(search->sent, std::vector<std::string>{"s"});

    // Drops the test's own reference, so the channel dies here unless the manager shares ownership
    // of it.
    search.reset();
    manager.Publish("searchResult", "gone");  // a destroyed channel is skipped
    // One call has to undo both registrations: "after" must not join "p" in the vector.
    manager.Unregister(presence);
    manager.Publish("presence", "after");
    EXPECT_EQ(presence->sent, std::vector<std::string>{"p"});
}

TEST(NotificationChannelManager, TheProcessHasOneInstance) {
    // Comparing addresses shows that both calls return the same object, not equal copies.
    EXPECT_EQ(&NotificationChannelManager::Instance(), &NotificationChannelManager::Instance());
}

}  // namespace
