/*
 * Names threads and reads the names back, expecting a cut at 15 bytes: "EventRouter::run" has 16
 * and loses its last letter.
 */
#include "platform/threadname.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SetThreadNameTest, NamesTheCallingThreadCutTo15Bytes) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"short", "short"},
        {"ServiceRegistry", "ServiceRegistry"},
        {"EventRouter::run", "EventRouter::ru"},
        {"ServiceDiscovery::run", "ServiceDiscover"},
    };
    for (const auto& [given, shown] : cases) {
        char name[32] = {};
        // A fresh thread for each row leaves the test runner's own name alone.
        std::thread([&] {
            SetThreadName(given.c_str());
            pthread_getname_np(pthread_self(), name, sizeof name);
        }).join();
        EXPECT_EQ(std::string(name), shown) << given;
    }
}

}  // namespace
