#include "platform/linux/linuxnetworkprobe.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include "engine/networkmonitor/networkmonitor.h"
#include "platform/linux/netlinkwatcher.h"
#include "support/runcommand.h"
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
        if (std::string(address) == "::1" &&
            !Has(LinuxNetworkProbe().InterfaceAddresses(), "::1")) {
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

namespace {

// Runs in a network namespace of its own (a death-test child), so that adding an address
// disturbs nothing else on the machine: the monitor first finds no route to the server, then the
// kernel's report of the new address makes it check again at once, before any poll interval.
void CheckAgainWhenTheKernelReportsANewAddress() {
    if (unshare(CLONE_NEWNET) != 0) std::exit(2);
    if (!testsupport::RunCommand({"ip", "link", "set", "lo", "up"}).Succeeded()) std::exit(3);
    testsupport::VirtualEventLoop loop;
    auto monitor = CreateNetworkMonitor();
    int reports = 0;
    boost::signals2::scoped_connection c =
        monitor->ConnectConnectionStateChanged([&](const ConnectionState&) { ++reports; });
    monitor->Start(L"10.9.8.7");
    if (!loop.RunUntil([&] { return reports == 1; }, 20s)) std::exit(4);
    if (monitor->GetConnectionState() == Connected) std::exit(5);
    if (!testsupport::RunCommand({"ip", "addr", "add", "10.9.8.7/32", "dev", "lo"}).Succeeded()) {
        std::exit(6);
    }
    if (!loop.RunUntil([&] { return monitor->GetConnectionState() == Connected; }, 20s))
        std::exit(7);
    std::exit(monitor->GetLocalAddress() == "10.9.8.7" && loop.Now() == 0ms ? 0 : 8);
}

TEST(NetworkMonitorDeathTest, ANetlinkChangeTriggersACheckAtOnce) {
    if (!testsupport::RunCommand({"unshare", "--net", "true"}).Succeeded()) {
        GTEST_SKIP() << "no network namespaces here";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckAgainWhenTheKernelReportsANewAddress(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
