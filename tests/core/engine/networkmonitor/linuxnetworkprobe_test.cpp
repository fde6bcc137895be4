#include "platform/linux/linuxnetworkprobe.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/networkmonitor/networkmonitor.h"
#include "platform/linux/netlinkwatcher.h"
#include "support/runcommand.h"
#include "support/threadsnamed.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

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

// The probes' resolver threads now alive in this process (the ones earlier tests left behind end
// once they see their probe gone).
std::size_t ResolverThreads() { return testsupport::ThreadsNamed("dns-resolver"); }

TEST(LinuxNetworkProbe, ResolvesOnOneThreadThatEndsAfterTheProbe) {
    ASSERT_TRUE(testsupport::WaitUntil([] { return ResolverThreads() == 0; }, 10s));
    {
        LinuxNetworkProbe probe;
        EXPECT_EQ(ResolverThreads(), 0u);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(probe.ResolveHost(i % 2 ? "127.0.0.1" : "::1").size(), 1u);
            EXPECT_EQ(ResolverThreads(), 1u);
        }
    }
    EXPECT_TRUE(testsupport::WaitUntil([] { return ResolverThreads() == 0; }, 10s));
}

TEST(LinuxNetworkProbe, AbortedProbeResolvesNothing) {
    LinuxNetworkProbe probe;
    probe.Abort();
    EXPECT_TRUE(probe.ResolveHost("127.0.0.1").empty());
}

// The real monitor, started towards `host`, reports a connection from `address`.
void ExpectTheMonitorReaches(const wchar_t* host, const std::string& address) {
    testsupport::VirtualEventLoop loop;
    auto monitor = CreateNetworkMonitor();
    int reports = 0;
    boost::signals2::scoped_connection c =
        monitor->ConnectConnectionStateChanged([&](const ConnectionState&) { ++reports; });
    monitor->Start(host);
    ASSERT_TRUE(loop.RunUntil([&] { return reports > 0; }, 20s));
    EXPECT_EQ(monitor->GetConnectionState(), Connected);
    EXPECT_EQ(monitor->GetLocalAddress(), address);
}

TEST(NetworkMonitor, RealMonitorReachesALoopbackServerOverIpv4) {
    ExpectTheMonitorReaches(L"localhost", "127.0.0.1");
}

TEST(NetworkMonitor, RealMonitorReachesALoopbackServerOverIpv6) {
    if (!Has(LinuxNetworkProbe().InterfaceAddresses(), "::1")) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    }
    ExpectTheMonitorReaches(L"::1", "::1");
}

}  // namespace

namespace {

// Runs in a network namespace of its own (a death-test child), so that changing a link disturbs
// nothing else on the machine: bringing the loopback link up is news the watcher must report.
void ReportALinkChange() {
    if (unshare(CLONE_NEWNET) != 0) std::exit(2);
    std::atomic<int> changes = 0;
    auto watcher = std::make_unique<NetlinkWatcher>([&] { ++changes; });
    if (!watcher->IsWatching()) std::exit(3);
    if (!testsupport::RunCommand({"ip", "link", "set", "lo", "up"}).Succeeded()) std::exit(4);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (changes == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    if (changes == 0) std::exit(5);
    watcher.reset();  // joins the watcher's thread
    std::exit(0);
}

TEST(NetlinkWatcherDeathTest, ReportsAKernelChangeAndStopsWhenDestroyed) {
    if (!testsupport::RunCommand({"unshare", "--net", "true"}).Succeeded()) {
        GTEST_SKIP() << "no network namespaces here";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportALinkChange(), ::testing::ExitedWithCode(0), "");
}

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
