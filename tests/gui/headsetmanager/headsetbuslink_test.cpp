#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "headsetmanager/sdk/jabra/buslink.h"
#include "headsetmanager/sdk/plantronics/buslink.h"
#include "support/dbussession.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;

long ThreadCount() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
}

// The session bus goes away under a connected link: the link's loop ends (the only way to tell
// it did not take the process with it), and the link still goes in order.
template <class Link>
void OutlivesItsSessionBus() {
    testsupport::DbusSession bus;
    // The simulated runtime's thread, started by the first link, stays.
    std::make_unique<Link>().reset();
    const long before = ThreadCount();
    auto link = std::make_unique<Link>();
    ASSERT_TRUE(link->IsConnected());
    ASSERT_GT(ThreadCount(), before);
    ASSERT_EQ(bus.Process().Terminate(), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() == before; }, 10s));
    link.reset();
}

TEST(HeadsetBusLinkTest, EachLinkOutlivesItsSessionBus) {
    const std::vector<std::pair<const char*, std::function<void()>>> links{
        {"jabra", OutlivesItsSessionBus<jabrasim::BusLink>},
        {"plantronics", OutlivesItsSessionBus<spokessim::BusLink>}};
    for (const auto& [name, outlive] : links) {
        SCOPED_TRACE(name);
        outlive();
    }
}

}  // namespace
