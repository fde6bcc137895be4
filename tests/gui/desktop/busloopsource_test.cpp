#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include <glib.h>
#include <sdbus-c++/sdbus-c++.h>

#include "gui/desktop/busloopsource.h"
#include "support/dbussession.h"

namespace {

constexpr const char* kName = "org.dialcraft.BusLoopTest";
constexpr const char* kPath = "/org/dialcraft/BusLoopTest";
constexpr const char* kInterface = "org.dialcraft.BusLoopTest";

// A service on a private session bus whose messages the default main context dispatches.
class BusLoopSourceTest : public testing::Test {
protected:
    testsupport::DbusSession bus;
    std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnection(kName);
    std::unique_ptr<sdbus::IObject> object = sdbus::createObject(*connection, kPath);
    std::unique_ptr<gui::BusLoopSource> source;

    void SetUp() override {
        object->registerMethod("Echo")
            .onInterface(kInterface)
            .implementedAs([](const std::string& text) { return text + "!"; });
        object->finishRegistration();
        source = std::make_unique<gui::BusLoopSource>(*connection);
    }
    void TearDown() override { source.reset(); }
};

// How many of the loop's iterations a timer 200 ms away takes to fire; 100000 when it did not.
int IterationsUntilATimer() {
    bool fired = false;
    const guint timer = g_timeout_add(
        200,
        [](gpointer done) -> gboolean {
            *static_cast<bool*>(done) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    int iterations = 0;
    while (!fired && iterations < 100000) {
        g_main_context_iteration(nullptr, TRUE);
        ++iterations;
    }
    if (!fired) g_source_remove(timer);
    return iterations;
}

// The loop sleeps while nothing arrives: the timer is reached in a handful of its iterations,
// not after the loop has spun through every one of them.
TEST_F(BusLoopSourceTest, AQuietBusLetsTheLoopSleepUntilItsTimer) {
    EXPECT_LT(IterationsUntilATimer(), 20);
}

// A bus that went away is given up once: its closed socket no longer wakes the loop.
TEST_F(BusLoopSourceTest, ALostBusLetsTheLoopSleepUntilItsTimer) {
    ASSERT_EQ(bus.Process().Terminate(), 0);
    EXPECT_LT(IterationsUntilATimer(), 20);
}

// A call from another connection is answered by the handler the loop runs.
TEST_F(BusLoopSourceTest, AMethodCallIsAnsweredOnTheLoop) {
    auto answer = std::async(std::launch::async, [] {
        auto client = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*client, kName, kPath);
        std::string reply;
        proxy->callMethod("Echo")
            .onInterface(kInterface)
            .withArguments(std::string("ring"))
            .storeResultsTo(reply);
        return reply;
    });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(answer.get(), "ring!");
}

}  // namespace
