#include "engine/core/notificationcentre.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/notificationbase.h"

namespace mdl {
namespace {

std::shared_ptr<NotificationBase> Make(const std::wstring& name, std::any value = {}) {
    return std::make_shared<NotificationBase>(name, std::move(value));
}

class NotificationCentreTest : public ::testing::Test {
protected:
    // Connects a listener that records its tag and the name it received.
    boost::signals2::connection Record(const std::string& tag) {
        return centre.Connect([this, tag](std::shared_ptr<NotificationBase> n) {
            calls.push_back(tag + ":" + std::string(n->GetName().begin(), n->GetName().end()));
        });
    }

    NotificationCentre centre;
    std::vector<std::string> calls;
};

TEST_F(NotificationCentreTest, PostingWithoutListenersDoesNothing) {
    auto notification = Make(L"NOBODY_LISTENS");
    centre.Post(notification);
    EXPECT_EQ(notification.use_count(), 1) << "the centre keeps nothing";
    EXPECT_THROW(centre.Post(nullptr), std::invalid_argument);
}

TEST_F(NotificationCentreTest, ListenersAreCalledInConnectionOrderWithTheSameNotification) {
    const boost::signals2::scoped_connection a = Record("A");
    const boost::signals2::scoped_connection b = Record("B");
    std::shared_ptr<NotificationBase> received;
    const boost::signals2::scoped_connection c = centre.Connect([&](auto n) { received = n; });

    auto notification = Make(L"HTTP_REQUEST_COMPLETED_EVENT", 42);
    centre.Post(notification);
    EXPECT_EQ(calls, (std::vector<std::string>{"A:HTTP_REQUEST_COMPLETED_EVENT",
                                               "B:HTTP_REQUEST_COMPLETED_EVENT"}));
    EXPECT_EQ(received, notification) << "listeners share the poster's notification";
    EXPECT_EQ(std::any_cast<int>(received->GetValue()), 42);
}

TEST_F(NotificationCentreTest, DisconnectedListenersAreNotCalled) {
    boost::signals2::connection a = Record("A");
    { const boost::signals2::scoped_connection b = Record("B"); }
    const boost::signals2::scoped_connection c = Record("C");
    a.disconnect();
    centre.Post(Make(L"N"));
    EXPECT_EQ(calls, std::vector<std::string>{"C:N"});
}

TEST_F(NotificationCentreTest, AThrowingListenerEndsDeliveryAndTheExceptionReachesThePoster) {
    const boost::signals2::scoped_connection a = Record("A");
    const boost::signals2::scoped_connection thrower =
        centre.Connect([](auto) { throw std::runtime_error("listener failed"); });
    const boost::signals2::scoped_connection c = Record("C");

    EXPECT_THROW(centre.Post(Make(L"N")), std::runtime_error);
    EXPECT_EQ(calls, std::vector<std::string>{"A:N"});
}

TEST_F(NotificationCentreTest, AListenerConnectedDuringAPostIsCalledFromTheNextPost) {
    std::vector<boost::signals2::scoped_connection> late;
    const boost::signals2::scoped_connection connector = centre.Connect([&](auto) {
        if (late.empty()) late.emplace_back(Record("late"));
    });
    centre.Post(Make(L"FIRST"));
    EXPECT_TRUE(calls.empty());
    centre.Post(Make(L"SECOND"));
    EXPECT_EQ(calls, std::vector<std::string>{"late:SECOND"});
}

TEST_F(NotificationCentreTest, PostDeliversOnThePostersThread) {
    std::thread::id deliveredOn;
    const boost::signals2::scoped_connection listener =
        centre.Connect([&](auto) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id posterId;
    std::thread poster([&] {
        posterId = std::this_thread::get_id();
        centre.Post(Make(L"N"));
    });
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
}

TEST_F(NotificationCentreTest, TheNotificationLivesUntilItsLastHolderLetsGo) {
    std::shared_ptr<NotificationBase> kept;
    const boost::signals2::scoped_connection keeper = centre.Connect([&](auto n) { kept = n; });
    auto notification = Make(L"N");
    const std::weak_ptr<NotificationBase> watch = notification;
    centre.Post(std::move(notification));
    EXPECT_FALSE(watch.expired());
    kept.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(NotificationCentreInstanceTest, EveryCallReturnsTheSameCentre) {
    const auto first = NotificationCentre::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, NotificationCentre::Instance());

    int calls = 0;
    const boost::signals2::scoped_connection listener = first->Connect([&](auto) { ++calls; });
    NotificationCentre::Instance()->Post(Make(L"N"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationBaseTest, KeepsItsOwnCopyOfTheValue) {
    std::vector<int> value{1, 2};
    NotificationBase notification(L"N", value);
    value.push_back(3);
    EXPECT_EQ(notification.GetName(), L"N");
    EXPECT_EQ(std::any_cast<std::vector<int>>(notification.GetValue()), (std::vector<int>{1, 2}));
    EXPECT_FALSE(NotificationBase(L"EMPTY").GetValue().has_value());
}

}  // namespace
}  // namespace mdl
