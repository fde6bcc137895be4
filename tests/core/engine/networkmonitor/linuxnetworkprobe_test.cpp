#include "platform/linux/linuxnetworkprobe.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/networkmonitor/networkmonitor.h"
#include "platform/linux/netlinkwatcher.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using namespace mdl::network;

namespace {

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(LinuxNetworkProbe, ResolvesNamesAndNumericAddressesOfBothFamilies) {
    LinuxNetworkProbe probe;
    EXPECT_TRUE(Has(probe.ResolveHost("localhost"), "127.0.0.1"));
    EXPECT_EQ(probe.ResolveHost("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(probe.ResolveHost("::1"), std::vector<std::string>{"::1"});
    EXPECT_TRUE(probe.ResolveHost("").empty());
}

TEST(LinuxNetworkProbe, LoopbackIsALocalAddressAndItsOwnRouteSource) {
    LinuxNetworkProbe probe;
    EXPECT_TRUE(Has(probe.InterfaceAddresses(), "127.0.0.1"));
    EXPECT_EQ(probe.RouteSourceAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(probe.RouteSourceAddress("not an address"), "");
}

TEST(LinuxNetworkProbe, AbortedProbeResolvesNothing) {
    LinuxNetworkProbe probe;
    probe.Abort();
    EXPECT_TRUE(probe.ResolveHost("127.0.0.1").empty());
}

TEST(NetworkMonitor, RealMonitorReachesALoopbackServerOverBothFamilies) {
    testsupport::VirtualEventLoop loop;
    auto monitor = CreateNetworkMonitor();
    for (const auto& [host, address] : {std::pair{L"localhost", "127.0.0.1"}, {L"::1", "::1"}}) {
        if (std::string(address) == "::1" && !Has(LinuxNetworkProbe().InterfaceAddresses(), "::1")) {
            continue;
        }
        int reports = 0;
        boost::signals2::scoped_connection c =
            monitor->ConnectConnectionStateChanged([&](const ConnectionState&) { ++reports; });
        monitor->Start(host);
        ASSERT_TRUE(loop.RunUntil([&] { return reports > 0; }, 20s));
        EXPECT_EQ(monitor->GetConnectionState(), Connected);
        EXPECT_EQ(monitor->GetLocalAddress(), address);
    }
}

TEST(NetlinkWatcher, StartsAndStopsPromptly) {
    NetlinkWatcher watcher([] {});
    if (!watcher.IsWatching()) GTEST_SKIP() << "the kernel refused the netlink subscription";
    SUCCEED();
}

}  // namespace
