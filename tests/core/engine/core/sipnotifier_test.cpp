// The SIP layer's notifications as the engine's listeners see them: posted through the
// process-wide hook of the SIP layer, delivered by the notification centre with their map value.
#include "engine/core/sipnotifier.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"

namespace mdl {
namespace {

using Value = std::map<std::string, std::any>;

class SipNotifierTest : public ::testing::Test {
protected:
    SipNotifierTest() {
        SetSipNotifier(notifier);
        connection = centre->Connect(
            [this](std::shared_ptr<NotificationBase> n) { received.push_back(std::move(n)); });
    }
    ~SipNotifierTest() override { SetSipNotifier({}); }

    std::shared_ptr<NotificationCentre> centre = std::make_shared<NotificationCentre>();
    std::shared_ptr<SipNotifier> notifier = std::make_shared<SipNotifier>(centre);
    boost::signals2::scoped_connection connection;
    std::vector<std::shared_ptr<NotificationBase>> received;
};

TEST_F(SipNotifierTest, APostOfTheSipLayerReachesTheCentresListenersWithItsMap) {
    PostSipNotification(L"SUBSCRIPTION_SERVICENODE_RESTART_DETECTED",
                        Value{{"responseCode", 503}, {"reason", std::string("node restart")}});
    ASSERT_EQ(received.size(), 1u) << "delivered before the post returns";
    EXPECT_EQ(received[0]->GetName(), L"SUBSCRIPTION_SERVICENODE_RESTART_DETECTED");
    const auto* value = std::any_cast<Value>(&received[0]->GetValue());
    ASSERT_NE(value, nullptr) << "the map arrives as posted";
    EXPECT_EQ(std::any_cast<int>(value->at("responseCode")), 503);
    EXPECT_EQ(std::any_cast<std::string>(value->at("reason")), "node restart");
}

TEST_F(SipNotifierTest, AFailingListenerNeitherReachesThePosterNorStopsLaterPosts) {
    boost::signals2::scoped_connection failing = centre->Connect(
        [](std::shared_ptr<NotificationBase>) { throw std::runtime_error("listener failed"); });
    EXPECT_NO_THROW(PostSipNotification(L"FIRST", {}));
    failing.disconnect();
    PostSipNotification(L"SECOND", {});
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1]->GetName(), L"SECOND");
}

TEST_F(SipNotifierTest, NothingIsDeliveredOnceTheNotifierIsGone) {
    notifier.reset();
    PostSipNotification(L"AFTER_THE_ENGINE", {});
    SetSipNotifier({});
    PostSipNotification(L"UNINSTALLED", {});
    EXPECT_TRUE(received.empty());
}

TEST(SipNotifier, RefusesAMissingCentre) {
    EXPECT_THROW(SipNotifier(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace mdl
